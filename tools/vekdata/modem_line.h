// The line of the demo office's modem: a pseudo-terminal whose terminal side
// (the device a serial port opens) is named by a symbolic link that VEK_COM1
// points at. A pseudo-terminal has no modem lines; the port's open and close
// stand for DTR on and off, as the program's serial back end drops DTR by
// closing the device.
#pragma once

#include <string>
#include <string_view>

namespace vek {

class ModemLine {
 public:
  enum class Event { Nothing, Opened, Bytes, Closed };

  // Opens the pair and links `linkPath` to its device, replacing a link left
  // by an earlier run. Throws std::runtime_error with the reason: another
  // modem answers on that link, or the path holds something else.
  explicit ModemLine(const std::string& linkPath);
  // Removes the link while it still names this line's device.
  ~ModemLine();
  ModemLine(const ModemLine&) = delete;
  ModemLine& operator=(const ModemLine&) = delete;

  const std::string& devicePath() const { return device_; }

  // Waits up to `timeoutMs` for the port to be opened, to send bytes (into
  // *bytes) or to be closed, and says which; Nothing when the time ran out or
  // a signal came.
  Event wait(int timeoutMs, std::string* bytes);
  // Puts bytes on the line to the port; what the port does not take within a
  // second is dropped, as a modem's buffer overflows.
  void send(std::string_view bytes);

 private:
  int master_ = -1;
  int lockFd_ = -1;
  std::string device_;
  std::string link_;
  bool open_ = false;
};

}  // namespace vek
