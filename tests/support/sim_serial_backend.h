// A serial back end for tests of the driver: it keeps the state of each line,
// records every operation in order with the simulated clock's tick, and
// delivers received bytes when the test says so, at once and one by one, as a
// UART would.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/env/serial_backend.h"
#include "support/simulated_tick_clock.h"

namespace vek {

class SimSerialBackend : public SerialBackend {
 public:
  struct Event {
    uint64_t tick;
    std::string what;  // "open 0", "mcr 0 dtr rts", "send 0 41", "msr 0 cts", ...
  };

  explicit SimSerialBackend(SimulatedTickClock& clock) : clock_(clock) {}

  // The line delivers `bytes` to `device` now.
  void receive(int device, std::string_view bytes);
  // Modem status levels (bits 4-7) the line shows from now on.
  void setModemLevels(int device, uint8_t levels) { lines_[device].modem = levels; }
  // A transmitter that never empties.
  void jamTransmitter(int device) { lines_[device].jammed = true; }

  std::string sent(int device) const { return lines_[device].sent; }
  LineSettings line(int device) const { return lines_[device].settings; }
  bool isOpen(int device) const { return lines_[device].open; }
  bool dtr(int device) const { return lines_[device].dtr; }
  bool rts(int device) const { return lines_[device].rts; }
  bool breakOn(int device) const { return lines_[device].breakOn; }
  const std::vector<Event>& events() const { return events_; }
  // The events whose text starts with `prefix`.
  std::vector<Event> eventsStarting(std::string_view prefix) const;

  void attach(ReceiveSink* sink) override { sink_ = sink; }
  Status open(int device) override;
  void close(int device) override;
  void setLine(int device, const LineSettings& settings) override;
  void setModemControl(int device, bool dtr, bool rts) override;
  Status sendByte(int device, uint8_t byte) override;
  void setBreak(int device, bool on) override;
  uint8_t lineStatus(int device) override;
  uint8_t modemStatus(int device) override;

 private:
  struct Line {
    bool open = false;
    bool dtr = false;
    bool rts = false;
    bool breakOn = false;
    bool jammed = false;
    uint8_t modem = kMsrCts | kMsrDsr;
    LineSettings settings;
    std::string sent;
  };
  void record(std::string what) { events_.push_back({clock_.ticks(), std::move(what)}); }

  SimulatedTickClock& clock_;
  ReceiveSink* sink_ = nullptr;
  std::array<Line, kSerialDevices> lines_;
  std::vector<Event> events_;
};

}  // namespace vek
