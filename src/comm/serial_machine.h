// The parts of a PC that the serial driver programs, in software: four 8250
// UARTs and the master 8259 interrupt controller on an I/O bus, the interrupt
// vector table, and the processor's interrupt flag. The UARTs hand what the
// driver writes on to a SerialBackend and take the bytes it receives; a
// received byte raises the UART's interrupt line, which reaches the hooked
// handler only while the UART's interrupt is enabled, OUT2 is on, the line is
// unmasked at the controller and the vector points at the handler.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "runtime/env/serial_backend.h"

namespace vek {

// The handler of the serial interrupt, run with interrupts disabled.
class InterruptHandler {
 public:
  virtual ~InterruptHandler() = default;
  virtual void serviceInterrupt() = 0;
  // Bytes the handler could store for the UART at `base` before its ring is
  // full; 1 when no ring takes that UART's bytes (the UART holds one).
  virtual size_t ringRoom(uint16_t base) = 0;
};

class SerialMachine : public ReceiveSink {
 public:
  static constexpr std::array<uint16_t, kSerialDevices> kUartBases = {
      0x3F8, 0x2F8, 0x3E8, 0x2E8};
  static constexpr uint16_t kPicCommand = 0x20;
  static constexpr uint16_t kPicMask = 0x21;
  // Timer, keyboard, cascade and floppy open; the serial lines masked.
  static constexpr uint8_t kInitialPicMask = 0xB8;
  // What the hardware interrupt vectors hold before anyone hooks them.
  static constexpr uint32_t kBiosVector = 0xF000FF53;
  // The far address that stands for the driver's handler.
  static constexpr uint32_t kHandlerVector = 0x0F00'0100;

  // The UARTs start at 9600 bits per second, 8 data bits, no parity, one stop
  // bit, with everything off, and pass those settings to the back end.
  explicit SerialMachine(SerialBackend& backend);
  ~SerialMachine() override;

  uint8_t in(uint16_t address);
  void out(uint16_t address, uint8_t value);

  // MS-DOS services 35h and 25h.
  uint32_t getVector(int number) const;
  void setVector(int number, uint32_t address);

  // The handler that kHandlerVector stands for.
  void setHandler(InterruptHandler* handler) { handler_ = handler; }

  // Held: interrupts are disabled. The handler runs with it held.
  std::mutex& interruptFlag() { return interruptFlag_; }
  // Notified after every interrupt that reached the handler.
  std::condition_variable& interrupted() { return interrupted_; }

  // The IRQ line a UART is jumpered to: 4, 3, 4, 3 as on a PC.
  void setIrqLine(int device, int irq);

  // What the driver left in a UART and the controller, for inspection.
  struct UartRegisters {
    uint16_t divisor;
    uint8_t lineControl;
    uint8_t modemControl;
    uint8_t interruptEnable;
    bool dataReady;
  };
  UartRegisters registers(int device) const;
  uint8_t picMask() const;

  // ReceiveSink, called from the back end's receiving thread.
  void byteArrived(int device, uint8_t byte) override;
  void bytesArrived(int device, const uint8_t* bytes, size_t count) override;
  size_t room(int device) override;

  SerialBackend& backend() { return backend_; }
  const SerialBackend& backend() const { return backend_; }
  // The last failure of the line (a device that would not open, a send that
  // did not go), kept as a UART would keep it: no register tells of it.
  const Status& fault() const { return fault_; }
  void clearFault() { fault_ = Status(); }

 private:
  void note(Status s) {
    if (!s.ok()) fault_ = std::move(s);
  }

  Status fault_;
  struct Uart {
    uint16_t divisor = 12;
    uint8_t lineControl = 0x03;
    uint8_t modemControl = 0;
    uint8_t interruptEnable = 0;
    uint8_t received = 0;
    bool dataReady = false;
    uint8_t lineErrors = 0;
    uint8_t modemLevels = 0;  // at the last read of modem status
    uint8_t scratch = 0;
    int irq = 4;
    LineSettings applied;  // what the back end was last given
  };

  // The UART behind an I/O address, or -1; `reg` gets the register offset.
  static int decode(uint16_t address, int* reg);
  // Holds the bus lock. True when an interrupt of `device` now reaches the
  // handler.
  bool interruptReachesHandler(const Uart& uart) const;
  // Holds interruptFlag_. The UART takes the byte and raises its interrupt;
  // true when the handler ran.
  bool receive(int device, uint8_t byte);
  uint8_t readUart(int device, int reg, std::unique_lock<std::mutex>& bus);
  void writeUart(int device, int reg, uint8_t value,
                 std::unique_lock<std::mutex>& bus);
  void writeLineControl(int device, uint8_t value);
  void writeModemControl(int device, uint8_t value);

  SerialBackend& backend_;
  InterruptHandler* handler_ = nullptr;
  std::mutex interruptFlag_;
  std::condition_variable interrupted_;
  mutable std::mutex bus_;  // taken after interruptFlag_, never before
  std::array<Uart, kSerialDevices> uarts_;
  uint8_t picMask_ = kInitialPicMask;
  std::array<uint32_t, 256> vectors_{};
};

}  // namespace vek
