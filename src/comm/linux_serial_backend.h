// The serial back end on Linux: device n is a serial device (by default
// /dev/ttyS0 to /dev/ttyS3; the settings VEK_COM1 to VEK_COM4 name others, such
// as a USB adapter or a pseudo-terminal), driven through termios and the
// modem-control ioctls. One receiving thread, the program's only other
// thread, reads every open device and hands the bytes to the sink paced to the
// line's speed (receive_pacer.h). While bytes flow, the thread wakes once a
// tick of the driver's clock and hands over everything due by then in one
// batch; a reader that waits takes what is due at once (deliverDueNow).
//
// A pseudo-terminal has no modem lines and no line status: setting them does
// nothing there, and reading them gives CTS and DSR on, ring and carrier off.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <thread>

#include "comm/receive_pacer.h"
#include "runtime/env/env.h"

namespace vek {

class LinuxSerialBackend : public SerialBackend {
 public:
  // How long a byte may take to leave before the send gives it up; the
  // transmitter then reads as busy until a byte leaves again.
  static constexpr int kSendLimitMs = 2000;

  // The device paths from the settings VEK_COM1 to VEK_COM4.
  // The devices the settings VEK_COM1 ... VEK_COM4 of `env` name.
  explicit LinuxSerialBackend(Env& env);
  explicit LinuxSerialBackend(const std::array<std::string, kSerialDevices>& paths);
  ~LinuxSerialBackend() override;

  void attach(ReceiveSink* sink) override;
  void deliverDueNow() override;
  Status open(int device) override;
  void close(int device) override;
  void setLine(int device, const LineSettings& settings) override;
  void setModemControl(int device, bool dtr, bool rts) override;
  Status sendByte(int device, uint8_t byte) override;
  void setBreak(int device, bool on) override;
  uint8_t lineStatus(int device) override;
  uint8_t modemStatus(int device) override;

  // Runs the device at `bitsPerSecond` whatever divisor it is given, until
  // called again with 0. Only for measuring the driver at speeds beyond the
  // ones SETCOM accepts (115,200 bits per second has divisor 1).
  void overrideSpeed(int device, unsigned bitsPerSecond);

  bool isOpen(int device) const;
  std::string path(int device) const;

 private:
  struct Device {
    std::string path;
    int fd = -1;
    bool receiving = false;
    bool hungUp = false;  // the far end went away; not polled until reopened
    bool transmitterBusy = false;  // a byte is on its way, or the line refused it
    LineSettings line;
    unsigned speedOverride = 0;
    ReceivePacer pacer;
    uint64_t generation = 0;  // changes whenever the device is opened or closed
  };

  static std::string portName(int device);
  // Holds mu_.
  Status openLocked(int device);
  void applyLineLocked(Device& d);
  unsigned speedOf(const Device& d) const;

  void startReceiverLocked();
  void wakeReceiver();
  void receiverLoop();
  bool readAvailable(Device& d, ReceivePacer::Nanos now);
  bool readReady(ReceivePacer::Nanos now);
  bool deliverDue(ReceivePacer::Nanos now);

  mutable std::mutex mu_;
  std::array<Device, kSerialDevices> devices_;
  bool stopping_ = false;
  int wakeFd_ = -1;
  std::thread receiver_;

  // Held while the sink is called, so that attach(nullptr) waits for the call.
  std::mutex sinkMu_;
  ReceiveSink* sink_ = nullptr;
};

}  // namespace vek
