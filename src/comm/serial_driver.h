// The serial port driver: interrupt-driven access to COM1 to COM4. It keeps a
// table of the four ports, programs their line parameters, collects received
// bytes into a ring buffer that the caller supplies, reports buffer, line and
// modem status, and sends and receives on the current port. It programs the
// software PC of serial_machine.h, which hands the work on to a SerialBackend,
// so the same driver runs on a simulated back end in tests and on the
// system's serial devices in the program.
//
// The entries keep the names and argument order they have for the
// procedures. No entry reports an error: an invalid port number or parameter
// makes the entry do nothing, and the three status functions return 0.
// Numbers are 16-bit; a text is an area with a declared length, all of which
// counts (trailing blanks too).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/env/serial_backend.h"
#include "comm/serial_machine.h"
#include "runtime/env/tick_clock.h"

namespace vek {

using Text = std::span<uint8_t>;
using ConstText = std::span<const uint8_t>;

inline ConstText asText(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
inline Text asText(std::string& s) {
  return {reinterpret_cast<uint8_t*>(s.data()), s.size()};
}

// The I/O addresses of one UART's registers, each derived from the base.
struct UartAddresses {
  uint16_t divisorLow = 0;   // with line control bit 7 set
  uint16_t divisorHigh = 0;  // with line control bit 7 set
  uint16_t receive = 0;
  uint16_t transmit = 0;
  uint16_t interruptEnable = 0;
  uint16_t interruptId = 0;
  uint16_t lineControl = 0;
  uint16_t modemControl = 0;
  uint16_t lineStatus = 0;
  uint16_t modemStatus = 0;
};

// Data flags.
constexpr uint16_t kRingHoldsData = 0x01;
constexpr uint16_t kRingOverflowed = 0x02;
// Status bits.
constexpr uint16_t kStatusTimedOut = 0x01;
constexpr uint16_t kStatusByteLost = 0x10;

struct PortRecord {
  uint16_t base = 0;
  UartAddresses regs;
  int16_t irq = 0;
  int16_t armed = -1;        // -1, or the port's own number once its ring is installed
  uint32_t savedVector = 0;  // 0: none saved
  int16_t hookedIrq = 0;     // the IRQ whose vector savedVector came from
  int16_t fullDuplex = 1;
  int16_t seconds = 1;
  uint16_t timeout = 18;  // ticks a receive waits for the next byte
  uint8_t* ringStart = nullptr;
  uint8_t* ringEnd = nullptr;
  uint8_t* get = nullptr;
  uint8_t* put = nullptr;
  uint16_t dataFlags = 0;
  uint16_t status = 0;
};

class SerialDriver : private InterruptHandler {
 public:
  static constexpr int kPorts = 4;
  // How long a send waits for CTS (about 3 seconds), or for the transmitter
  // to empty after the back end's own limit (about 1 second), before it gives
  // up the rest of its bytes.
  static constexpr uint16_t kCtsWaitTicks = 55;
  static constexpr uint16_t kTransmitterWaitTicks = 18;

  SerialDriver(SerialBackend& backend, TickClock& clock);
  // Disarms every port, which gives the devices back.
  ~SerialDriver() override;

  SerialDriver(const SerialDriver&) = delete;
  SerialDriver& operator=(const SerialDriver&) = delete;

  // Arming and disarming. The ring must stay valid and be left alone by others
  // until the port is disarmed.
  void ARMCOM(int16_t port, Text ring);
  void ARMVECT(int16_t port, Text ring);
  void ARMPORT(int16_t port);
  void DISARMCOM(int16_t port);
  void DISARMVECT(int16_t port);
  void DISARMPORT(int16_t port);

  // Port settings.
  void SETIRQ(int16_t irq1, int16_t irq2, int16_t irq3, int16_t irq4);
  void SETPORT(int16_t base1, int16_t base2, int16_t base3, int16_t base4);
  void SETCOM(int16_t speed, int16_t parity, int16_t stop, int16_t dataBits,
              int16_t timeout, int16_t port);
  void SETCOMTIME(int16_t port, int16_t seconds);
  void SETDUPLEX(int16_t port, int16_t fullDuplex);
  void USECOM(int16_t port);
  void CLEARCOM(int16_t port);

  // Transfer on the current port.
  void RECVBLOCK(Text destination, int16_t count);
  void RECVLINE(Text destination, ConstText terminator);
  void SENDBLOCK(ConstText source, int16_t count);
  void SENDLINE(ConstText source, ConstText terminator);

  // Functions; each also leaves its value in the result cell.
  int32_t COMCHKSUM(ConstText text);
  int32_t BUFFERSTATUS(int16_t port);
  int32_t LINESTATUS(int16_t port);
  int32_t MODEMSTATUS(int16_t port);

  // Terminal services.
  void INIT_TERM();
  void ALERT_TERM(int16_t port, int16_t ticks);

  // Not entries.
  const PortRecord& portRecord(int port) const { return ports_[port]; }
  int currentPort() const { return current_; }
  int32_t result() const { return result_; }
  SerialMachine& machine() { return machine_; }
  // INIT_TERM sets the cursor shape through this, when it is set.
  void setCursorShapeHook(std::function<void(int start, int end)> hook) {
    cursorShape_ = std::move(hook);
  }
  // The BIOS equipment word; bits 4-5 give the initial video mode. A Linux
  // terminal counts as a colour screen.
  void setEquipmentWord(uint16_t word) { equipment_ = word; }
  // The last fault of a send or of the line, for the user; ok if none.
  Status fault() const;
  void clearFault();

  // 115,200 / speed for the 16 speeds SETCOM accepts, else 0.
  static uint16_t divisorFor(uint16_t speed);
  // The line control value of data bits, stop code and parity code.
  static uint8_t lineControlFor(int dataBits, int stop, int parity);
  // 18.2 x seconds to the nearest tick, the seconds limited to 59.
  static uint16_t secondsToTicks(uint16_t seconds);

 private:
  static bool valid(int16_t port) { return port >= 0 && port < kPorts; }
  static void setBase(PortRecord& port, uint16_t base);
  static size_t waitingBytes(const PortRecord& port);
  // Drops a ring that no step of the driver can reach any more.
  static void forgetRingIfIdle(PortRecord& port);

  // InterruptHandler
  void serviceInterrupt() override;
  size_t ringRoom(uint16_t base) override;

  bool takeByte(PortRecord& port, uint8_t* byte);
  void fetchDue(std::unique_lock<std::mutex>& cli);
  void send(ConstText source, size_t count, ConstText terminator);
  bool waitForCts(const PortRecord& port);
  bool waitForTransmitter(const PortRecord& port);

  SerialMachine machine_;
  TickClock& clock_;
  std::array<PortRecord, kPorts> ports_;
  int current_ = 0;
  int32_t result_ = 0;
  uint16_t equipment_ = 0x0020;  // 80 x 25 colour
  std::function<void(int, int)> cursorShape_;
  Status fault_;
};

}  // namespace vek
