// The command side of a Hayes-command modem, as bytes in and bytes out, with
// no line of its own: the demo office's modem (vekdata modem) and the tests'
// modem answer through it, each on a pseudo-terminal of its own.
//
// In command state it echoes what it is sent (E1; E0 stops it) and carries
// out a line ended by CR from its "AT" on: E, V, Q, X, H, L, M, Z, I, O, S
// registers and & settings, a dial (D and the number to the end of the line).
// Result codes are words (V1) or numbers (V0), none at all with Q1; X picks
// the set: X0 gives CONNECT for every speed and NO CARRIER for a busy line,
// X1 and X2 CONNECT 2400 and still NO CARRIER, X3 and X4 BUSY. After CONNECT
// it is on line, and what comes is data for the far end, until "+++": the
// modem goes back to command state when a second of silence follows the three
// plusses, or at once when "AT" follows them (a command sent with the escape,
// as "+++ATH0"), and the call stays up until H0 or the loss of DTR. No guard
// time before the plusses is asked for. A dial's answer (connect, busy, no
// carrier, or silence) is the owner's to decide.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace vek {

class HayesModem {
 public:
  enum class DialResult { Connect, Busy, NoCarrier, Silent };
  // Puts the modem's bytes (echo, result codes) on the line to the computer,
  // as they are made: an echo goes before a dial is answered.
  using Send = std::function<void(std::string_view bytes)>;
  // How the dial of `number` (the dial string after D, modifiers and all, in
  // capitals) ends; it may take its time, as a line rings.
  using Dialer = std::function<DialResult(const std::string& number)>;
  // One line of what the modem did, for a log.
  using Journal = std::function<void(const std::string& line)>;

  static constexpr int64_t kGuardTimeMs = 1000;
  static constexpr size_t kLineLimit = 255;

  HayesModem(Send send, Dialer dialer, Journal journal = nullptr);

  // Bytes from the computer, come at `nowMs`.
  void take(std::string_view bytes, int64_t nowMs);
  // The time is `nowMs`: a "+++" whose guard time has passed since takes the
  // modem to command state.
  void idle(int64_t nowMs);
  // The computer dropped DTR (it closed the port): a call is hung up and the
  // modem is in command state; a half typed command is dropped.
  void dtrDropped();
  // The far end hung up: back in command state, with NO CARRIER.
  void carrierLost();

  bool online() const { return online_; }
  bool connected() const { return connected_; }
  int dials() const { return dials_; }
  int hangUps() const { return hangUps_; }

 private:
  // The result codes and their numbers.
  enum Code { kOk = 0, kConnect = 1, kNoCarrier = 3, kError = 4, kBusy = 7, kConnect2400 = 10, kNone = -1 };

  void takeCommandByte(char c);
  void takeOnlineByte(char c, int64_t nowMs);
  void execute(const std::string& line);
  // Carries out the commands after "AT" and gives the result code to send;
  // `done` gets what the journal adds to it.
  Code runCommands(const std::string& commands, std::string* done);
  Code dial(const std::string& number);
  Code connectCode() const;
  void hangUp(std::string* done);
  void reset();
  void result(Code code);
  void note(const std::string& line) const;

  Send send_;
  Dialer dialer_;
  Journal journal_;

  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  int resultSet_ = 4;
  std::map<int, int> registers_;

  bool connected_ = false;  // a call is up (off hook, carrier)
  bool online_ = false;     // in data state on that call
  std::string line_;        // the command being typed
  bool lineTooLong_ = false;

  // The escape while on line: plusses seen, and the command sent with them.
  int plusses_ = 0;
  int64_t plussesAtMs_ = 0;
  std::string escapeCommand_;

  int dials_ = 0;
  int hangUps_ = 0;
};

}  // namespace vek
