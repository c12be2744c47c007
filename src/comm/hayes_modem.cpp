/*
 * Bytes from the computer go either to a command line or to a watch for the escape, and online_
 * decides which for each byte. A finished line runs through execute, runCommands and result, so
 * settings it changes already shape its own answer: ATQ1 is answered by nothing. Two flags carry
 * the call: online_ is set only while connected_ is, and an escape clears online_ alone, so O can
 * resume the call. The owner must call idle as time passes, or a lone +++ waits for the next bytes
 * to take effect.
 */
#include "comm/hayes_modem.h"

#include <cctype>
#include <cstdio>
#include <utility>

namespace vek {

namespace {

// Code -1 falls to the default; those words reach the journal only, as result sends nothing for
// it.
const char* wordOf(int code) {
  switch (code) {
    case 0: return "OK";
    case 1: return "CONNECT";
    case 3: return "NO CARRIER";
    case 4: return "ERROR";
    case 7: return "BUSY";
    case 10: return "CONNECT 2400";
    default: return "no answer";
  }
}

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

HayesModem::HayesModem(Send send, Dialer dialer, Journal journal)
    : send_(std::move(send)), dialer_(std::move(dialer)), journal_(std::move(journal)) {}

void HayesModem::take(std::string_view bytes, int64_t nowMs) {
  // A byte after the guard time comes too late to undo the escape.
  idle(nowMs);
  // The state is tested anew for each byte, because a CR in the middle of a chunk may put the
  // modem on line or take it off.
  for (char c : bytes) {
    if (online_)
      takeOnlineByte(c, nowMs);
    else
      takeCommandByte(c);
  }
}

void HayesModem::idle(int64_t nowMs) {
  // Silence counts from the last plus: one at 5000 ms takes effect at 6000, not at 5999. A command
  // begun after the plusses holds this off until its CR or a byte that does not fit.
  if (!online_ || plusses_ != 3 || !escapeCommand_.empty() || nowMs - plussesAtMs_ < kGuardTimeMs) return;
  online_ = false;
  plusses_ = 0;
  note("+++: OK, in command state with the call up");
  result(kOk);
}

void HayesModem::takeCommandByte(char c) {
  // The echo goes out before the byte is acted on, so the CR of ATE0 is still echoed.
  if (echo_) send_(std::string_view(&c, 1));
  if (c == '\r') {
    std::string line = std::move(line_);
    line_.clear();
    if (lineTooLong_) {
      lineTooLong_ = false;
      note("a command line over 255 characters: ERROR");
      result(kError);
      return;
    }
    execute(line);
  } else if (c == '\b' || c == '\x7F') {
    if (!line_.empty()) line_.pop_back();
  } else if (c != '\n') {
    // The 255th character still fits; the 256th is dropped and marks the line, which is then
    // refused whole at its CR instead of being run cut short.
    if (line_.size() < kLineLimit)
      line_.push_back(c);
    else
      lineTooLong_ = true;
  }
}

// On line, everything is data for the far end but the escape: three plusses,
// then a second of silence, or "AT" and a command up to CR.
void HayesModem::takeOnlineByte(char c, int64_t nowMs) {
  if (plusses_ == 3) {
    size_t have = escapeCommand_.size();
    // Only A, then T, then up to the length limit may follow the plusses. A fourth plus does not
    // fit, so it ends this escape and counts below as the first of a new one.
    bool fits = (have == 0 && (c == 'A' || c == 'a')) || (have == 1 && (c == 'T' || c == 't')) ||
                (have >= 2 && c != '\r' && have < kLineLimit);
    if (have >= 2 && c == '\r') {
      std::string line = "+++" + escapeCommand_;
      escapeCommand_.clear();
      plusses_ = 0;
      online_ = false;
      execute(line);
      return;
    }
    if (fits) {
      escapeCommand_.push_back(c);
      return;
    }
    escapeCommand_.clear();  // it was data after all
    plusses_ = 0;
  }
  if (c == '+') {
    ++plusses_;
    plussesAtMs_ = nowMs;
  } else {
    plusses_ = 0;
  }
}

// Whatever comes before "AT" on a line is noise, and a line without it is
// not a command.
void HayesModem::execute(const std::string& line) {
  std::string commands = upper(line);
  size_t at = commands.find("AT");
  // No result code is sent here, so noise ended by a CR gets no answer.
  if (at == std::string::npos) return;
  std::string done;
  Code code = runCommands(commands.substr(at + 2), &done);
  note(line + ": " + wordOf(code) + done);
  result(code);
}

// Commands run from left to right and the first failure ends the line, with earlier ones left in
// force: E0X9 turns echo off, then gives ERROR.
HayesModem::Code HayesModem::runCommands(const std::string& commands, std::string* done) {
  size_t i = 0;
  // The number after a command letter; 0 when none is given.
  auto number = [&] {
    int n = 0;
    while (i < commands.size() && isDigit(commands[i])) {
      // Digits past this bound are read but not added, so n stays at 9999 or less: no overflow,
      // and still too big for the range checks.
      if (n < 1000) n = n * 10 + (commands[i] - '0');
      ++i;
    }
    return n;
  };
  while (i < commands.size()) {
    char c = commands[i++];
    switch (c) {
      case ' ':
        break;
      case 'E':
        echo_ = number() != 0;
        break;
      case 'V':
        verbose_ = number() != 0;
        break;
      case 'Q':
        quiet_ = number() != 0;
        break;
      case 'X': {
        int n = number();
        if (n > 4) return kError;
        resultSet_ = n;
        break;
      }
      case 'H':
        if (number() == 0) hangUp(done);
        break;
      case 'L':
      case 'M':
        number();
        break;
      case 'Z':
        number();
        if (connected_) hangUp(done);
        reset();
        break;
      case 'O':
        number();
        if (!connected_) return kNoCarrier;
        // The call was kept up by the escape, so only the data state returns; the rest of the line
        // is not read.
        online_ = true;
        return connectCode();
      case '&':
        if (i >= commands.size() || !std::isalpha(static_cast<unsigned char>(commands[i]))) return kError;
        ++i;
        number();
        break;
      case 'S': {
        int reg = number();
        if (reg > 255 || i >= commands.size()) return kError;
        if (commands[i] == '?') {
          ++i;
          char value[8];
          // A register that was not set since the last reset reads as 000; after S7=60 it reads
          // 060.
          std::snprintf(value, sizeof value, "%03d", registers_[reg]);
          send_(verbose_ ? std::string("\r\n") + value + "\r\n" : std::string(value) + "\r\n");
        } else if (commands[i] == '=') {
          ++i;
          int v = number();
          if (v > 255) return kError;
          registers_[reg] = v;
        } else {
          return kError;
        }
        break;
      }
      case 'D':
        // The rest of the line is the number.
        if (connected_) return kError;
        return dial(commands.substr(i));
      default:
        return kError;
    }
  }
  return kOk;
}

HayesModem::Code HayesModem::dial(const std::string& number) {
  ++dials_;
  // Without a dialer every call connects. Silent ends in kNone, which sends no result code at all.
  DialResult answer = dialer_ ? dialer_(number) : DialResult::Connect;
  switch (answer) {
    case DialResult::Connect:
      connected_ = online_ = true;
      plusses_ = 0;
      escapeCommand_.clear();
      return connectCode();
    case DialResult::Busy:
      // Below X3 a busy line is told as no carrier.
      return resultSet_ >= 3 ? kBusy : kNoCarrier;
    case DialResult::NoCarrier:
      return kNoCarrier;
    case DialResult::Silent:
      break;
  }
  return kNone;
}

HayesModem::Code HayesModem::connectCode() const { return resultSet_ == 0 ? kConnect : kConnect2400; }

void HayesModem::hangUp(std::string* done) {
  ++hangUps_;
  *done = connected_ ? ", hung up" : ", on hook";
  connected_ = online_ = false;
}

// Settings only: the call flags are untouched, so Z hangs up before it comes here.
void HayesModem::reset() {
  echo_ = verbose_ = true;
  quiet_ = false;
  resultSet_ = 4;
  registers_.clear();
}

void HayesModem::dtrDropped() {
  line_.clear();
  lineTooLong_ = false;
  plusses_ = 0;
  escapeCommand_.clear();
  if (!connected_) return;
  // The computer gets no result code for this, and hangUps_ counts only hang-ups by command.
  connected_ = online_ = false;
  note("DTR dropped: hung up");
}

void HayesModem::carrierLost() {
  if (!connected_) return;
  connected_ = online_ = false;
  plusses_ = 0;
  escapeCommand_.clear();
  note("the far end hung up: NO CARRIER");
  result(kNoCarrier);
}

void HayesModem::result(Code code) {
  if (quiet_ || code == kNone) return;
  if (verbose_)
    send_(std::string("\r\n") + wordOf(code) + "\r\n");
  else
    send_(std::to_string(static_cast<int>(code)) + "\r");
}

void HayesModem::note(const std::string& line) const {
  if (journal_) journal_(line);
}

}  // namespace vek
