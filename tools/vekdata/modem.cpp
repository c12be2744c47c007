// vekdata modem: a Hayes modem of our own on a pseudo-terminal, for the demo
// office's VEK_COM1. It answers the program's set-up, dial and hang-up
// commands as a modem does (comm/hayes_modem.h), takes a number ending in an
// even digit after two seconds of ringing and reports one ending in an odd
// digit busy after one, and logs every command with its answer and every open
// and close of the port.
#include "modem.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "modem_line.h"
#include "terminal_text.h"
#include "runtime/screen/runtime.h"

namespace vek {

namespace {

constexpr int kAnswerAfterMs = 2000;  // two rings
constexpr int kBusyAfterMs = 1000;
constexpr int kTickMs = 50;

volatile std::sig_atomic_t gStopSignal = 0;

void onStopSignal(int signal) { gStopSignal = signal; }

// SIGINT stays ignored when the shell that started the modem in the
// background made it so: Ctrl-C at the program's terminal is not for it.
void catchStopSignals() {
  struct sigaction action = {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction old = {};
    if (signal == SIGINT && sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

int64_t nowMs() { return rt().env().clock().monotonicMs(); }

void log(const std::string& line) {
  int32_t seconds = (rt().env().clock().timeOfDay() - 1) / 100;
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  std::cout << clock << " " << terminalText(line) << std::endl;
}

// The line rings (or gives its busy tone) for `ms`, unless the modem is
// stopped meanwhile.
void ringFor(int ms) {
  for (int waited = 0; waited < ms && !gStopSignal; waited += kTickMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
}

HayesModem::DialResult dialDemo(const std::string& dialString) {
  HayesModem::DialResult result = demoDialResult(dialString);
  // The log names the number without the tone or pulse modifier.
  bool modifier = !dialString.empty() && (dialString[0] == 'T' || dialString[0] == 'P');
  std::string number = dialString.substr(modifier ? 1 : 0);
  switch (result) {
    case HayesModem::DialResult::Connect:
      log("dialing " + number + ": it rings and is answered");
      ringFor(kAnswerAfterMs);
      break;
    case HayesModem::DialResult::Busy:
      log("dialing " + number + ": the line is busy");
      ringFor(kBusyAfterMs);
      break;
    default:
      log("dialing " + number + ": no number to dial");
      break;
  }
  return result;
}

std::string linkOption(const std::vector<std::string>& args) {
  if (args.empty()) return "modem";
  if (args.size() == 2 && args[0] == "--link" && !args[1].empty()) return args[1];
  throw std::runtime_error("usage: vekdata modem [--link PATH]");
}

}  // namespace

HayesModem::DialResult demoDialResult(const std::string& number) {
  for (auto it = number.rbegin(); it != number.rend(); ++it) {
    if (!std::isdigit(static_cast<unsigned char>(*it))) continue;
    return (*it - '0') % 2 == 0 ? HayesModem::DialResult::Connect : HayesModem::DialResult::Busy;
  }
  return HayesModem::DialResult::NoCarrier;
}

int modem(const std::vector<std::string>& args) {
  std::string link = linkOption(args);
  // The modem goes with the program that started it, however that ends.
  pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) return 0;
  catchStopSignals();

  ModemLine line(link);
  log("the modem answers on " + line.devicePath() + " (" + link +
      "); numbers ending in an even digit answer, odd ones are busy");
  HayesModem modem([&](std::string_view bytes) { line.send(bytes); }, dialDemo, log);
  std::string bytes;
  while (!gStopSignal) {
    switch (line.wait(kTickMs, &bytes)) {
      case ModemLine::Event::Opened:
        log("the port is open (DTR on)");
        break;
      case ModemLine::Event::Bytes:
        modem.take(bytes, nowMs());
        break;
      case ModemLine::Event::Closed:
        log("the port is closed (DTR off)");
        modem.dtrDropped();
        break;
      case ModemLine::Event::Nothing:
        break;
    }
    modem.idle(nowMs());
  }
  log("stopped");
  return 0;
}

}  // namespace vek
