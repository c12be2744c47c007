// A Hayes-command modem on the far side of a pseudo-terminal, for tests of the
// serial driver and the dialer: point a port's device (VEK_COM1...) at
// devicePath(). It records every byte it receives and answers through the
// product's command interpreter (comm/hayes_modem.h): echo until E0, OK, and a
// dial (ATD...) answered with CONNECT 2400, BUSY, NO CARRIER or nothing, as
// set, after a delay. A silent modem sends nothing at all.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "comm/hayes_modem.h"

namespace vek {

class ModemSim {
 public:
  using DialAnswer = HayesModem::DialResult;

  ModemSim();
  ~ModemSim();
  ModemSim(const ModemSim&) = delete;
  ModemSim& operator=(const ModemSim&) = delete;

  // The terminal side of the pair: the device the serial port opens.
  const std::string& devicePath() const { return path_; }

  void setDialAnswer(DialAnswer answer);
  void setSilent(bool silent);
  // How long a dial takes to be answered.
  void setDialDelayMs(int ms);
  // False: the far end hangs up at once after CONNECT, and the modem is back
  // in command state without a word.
  void setOnlineAfterConnect(bool online);

  // Every byte received so far.
  std::string received() const;
  // Waits until the bytes received contain `text`; false after `timeoutMs`.
  bool waitForReceived(std::string_view text, int timeoutMs) const;
  // Dials (ATD commands) and hang-ups (ATH) carried out so far.
  int dials() const;
  int hangUps() const;
  bool online() const;

  // Puts raw bytes on the line towards the port.
  void send(std::string_view bytes);

 private:
  void run();
  // Holds mu_, and lets go of it while the line rings.
  HayesModem::DialResult ring();
  void put(std::string_view bytes);

  int master_ = -1;
  int slave_ = -1;  // kept open so that the line does not hang up between users
  std::string path_;
  std::thread thread_;
  bool stop_ = false;

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::string received_;
  DialAnswer answer_ = DialAnswer::Connect;
  bool silent_ = false;
  int dialDelayMs_ = 20;
  bool onlineAfterConnect_ = true;
  bool wordless_ = false;  // the far end's hang-up is not told
  HayesModem modem_;
};

}  // namespace vek
