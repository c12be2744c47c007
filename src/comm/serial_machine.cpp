/*
 * Stands in for the PC hardware a serial driver programs: the UART registers, the interrupt mask
 * and the vector table. in() and out() turn an address into a device and register under bus_ and
 * pass line changes, sent bytes and status reads to the back end. Received bytes come from the
 * back end through bytesArrived(), which puts each into its UART and calls the handler if the
 * enable bits, mask and vector let it through. interruptFlag_ is held around the handler; where
 * both locks are needed, it is taken before bus_.
 */
#include "comm/serial_machine.h"

namespace vek {

namespace {

// 8250 register offsets from the base address.
constexpr int kData = 0;  // receive buffer / transmit holding / divisor low
constexpr int kInterruptEnable = 1;  // or divisor high
constexpr int kInterruptId = 2;
constexpr int kLineControl = 3;
constexpr int kModemControl = 4;
constexpr int kLineStatus = 5;
constexpr int kModemStatus = 6;
constexpr int kScratch = 7;

constexpr uint8_t kDivisorLatch = 0x80;
constexpr uint8_t kBreak = 0x40;
constexpr uint8_t kDtr = 0x01;
constexpr uint8_t kRts = 0x02;
constexpr uint8_t kOut2 = 0x08;
constexpr uint8_t kReceiveInterrupt = 0x01;

constexpr int kFirstIrqVector = 8;
constexpr std::array<int, kSerialDevices> kPcIrqLines = {4, 3, 4, 3};

}  // namespace

SerialMachine::SerialMachine(SerialBackend& backend) : backend_(backend) {
  for (int irq = 0; irq < 8; ++irq) vectors_[kFirstIrqVector + irq] = kBiosVector;
  for (int device = 0; device < kSerialDevices; ++device) {
    uarts_[device].irq = kPcIrqLines[device];
    // Later line writes reach the back end only when they differ from `applied`, so both sides
    // must start from the same settings.
    backend_.setLine(device, uarts_[device].applied);
  }
  // Attached last, because bytes may come in from here on.
  backend_.attach(this);
}

SerialMachine::~SerialMachine() { backend_.attach(nullptr); }

// A UART answers at eight addresses: with its base at 0x3F8, 0x3FD is register 5. On -1 `reg` is
// left unset, so the caller must test the result first.
int SerialMachine::decode(uint16_t address, int* reg) {
  for (int device = 0; device < kSerialDevices; ++device) {
    if (address >= kUartBases[device] && address < kUartBases[device] + 8) {
      *reg = address - kUartBases[device];
      return device;
    }
  }
  return -1;
}

uint8_t SerialMachine::in(uint16_t address) {
  std::unique_lock<std::mutex> bus(bus_);
  if (address == kPicMask) return picMask_;
  int reg;
  int device = decode(address, &reg);
  if (device < 0) return 0xFF;  // nothing answers there
  return readUart(device, reg, bus);
}

void SerialMachine::out(uint16_t address, uint8_t value) {
  std::unique_lock<std::mutex> bus(bus_);
  if (address == kPicMask) {
    picMask_ = value;
    return;
  }
  if (address == kPicCommand) return;  // end of interrupt: nothing is held in service
  int reg;
  int device = decode(address, &reg);
  if (device < 0) return;
  writeUart(device, reg, value, bus);
}

uint8_t SerialMachine::readUart(int device, int reg,
                                std::unique_lock<std::mutex>& /*bus*/) {
  Uart& uart = uarts_[device];
  // While this bit is set, registers 0 and 1 are the two halves of the divisor.
  bool latch = uart.lineControl & kDivisorLatch;
  switch (reg) {
    case kData:
      if (latch) return static_cast<uint8_t>(uart.divisor & 0xFF);
      // The byte itself stays, so reading again without a new arrival returns the same value.
      uart.dataReady = false;
      return uart.received;
    case kInterruptEnable:
      if (latch) return static_cast<uint8_t>(uart.divisor >> 8);
      return uart.interruptEnable;
    case kInterruptId:
      // 0x04 reports received data and 0x01 nothing pending; no other cause is modelled.
      return (uart.dataReady && (uart.interruptEnable & kReceiveInterrupt))
                 ? 0x04
                 : 0x01;
    case kLineControl:
      return uart.lineControl;
    case kModemControl:
      return uart.modemControl;
    case kLineStatus: {
      // Reading line status clears the error bits, as on the chip.
      uint8_t value = (uart.dataReady ? kLsrDataReady : 0) | uart.lineErrors |
                      (backend_.lineStatus(device) & 0x7E);
      uart.lineErrors = 0;
      return value;
    }
    case kModemStatus: {
      uint8_t levels = backend_.modemStatus(device) & 0xF0;
      // Changes are measured against the levels at the previous read, so each is reported once:
      // CTS rising sets bit 0 in this read, and the next shows just the level. Ring counts only
      // when it falls.
      uint8_t changed = levels ^ uart.modemLevels;
      uint8_t deltas = ((changed & kMsrCts) ? 0x01 : 0) |
                       ((changed & kMsrDsr) ? 0x02 : 0) |
                       ((uart.modemLevels & kMsrRing) && !(levels & kMsrRing) ? 0x04 : 0) |
                       ((changed & kMsrCarrier) ? 0x08 : 0);
      uart.modemLevels = levels;
      return levels | deltas;
    }
    case kScratch:
      return uart.scratch;
  }
  return 0xFF;
}

void SerialMachine::writeUart(int device, int reg, uint8_t value,
                              std::unique_lock<std::mutex>& bus) {
  Uart& uart = uarts_[device];
  bool latch = uart.lineControl & kDivisorLatch;
  switch (reg) {
    case kData:
      if (latch) {
        uart.divisor = (uart.divisor & 0xFF00) | value;
      } else {
        // The send waits for the line; received bytes must not wait with it.
        bus.unlock();
        // The bus stays unlocked from here, so nothing after this point may touch the UART's
        // state.
        note(backend_.sendByte(device, value));
      }
      return;
    case kInterruptEnable:
      if (latch)
        uart.divisor = static_cast<uint16_t>((uart.divisor & 0x00FF) | (value << 8));
      else
        uart.interruptEnable = value & 0x0F;
      return;
    case kLineControl:
      writeLineControl(device, value);
      return;
    case kModemControl:
      writeModemControl(device, value);
      return;
    case kScratch:
      uart.scratch = value;
      return;
    default:
      return;  // FIFO control, and line and modem status, which only a test rig writes
  }
}

void SerialMachine::writeLineControl(int device, uint8_t value) {
  Uart& uart = uarts_[device];
  uint8_t before = uart.lineControl;
  uart.lineControl = value;
  // A half-written divisor must not reach the line: going from 12 to 384, it is 0x0080 after the
  // low byte and 0x0180 after the high one. The mask leaves out break and latch, so a break does
  // not set the line anew.
  if (!(value & kDivisorLatch)) {
    LineSettings settings{uart.divisor, static_cast<uint8_t>(value & 0x3F)};
    if (!(settings == uart.applied)) {
      uart.applied = settings;
      backend_.setLine(device, settings);
    }
  }
  if ((before ^ value) & kBreak) backend_.setBreak(device, value & kBreak);
}

// DTR stands for having the device: it rises when the device is taken and
// falls when it is given back, as a modem sees it.
void SerialMachine::writeModemControl(int device, uint8_t value) {
  Uart& uart = uarts_[device];
  bool dtrBefore = uart.modemControl & kDtr;
  uart.modemControl = value & 0x1F;
  bool dtr = value & kDtr;
  // Just the rising edge opens the device; a send in half duplex rewrites this register with DTR
  // up and must not open it again. If opening fails, the register still shows DTR on.
  if (dtr && !dtrBefore) note(backend_.open(device));
  backend_.setModemControl(device, dtr, value & kRts);
  // The lines are set down before the device is closed, while it can still be driven.
  if (!dtr && dtrBefore) backend_.close(device);
}

uint32_t SerialMachine::getVector(int number) const {
  std::lock_guard<std::mutex> bus(bus_);
  return vectors_[number & 0xFF];
}

void SerialMachine::setVector(int number, uint32_t address) {
  std::lock_guard<std::mutex> bus(bus_);
  vectors_[number & 0xFF] = address;
}

void SerialMachine::setIrqLine(int device, int irq) {
  std::lock_guard<std::mutex> bus(bus_);
  uarts_[device].irq = irq & 7;
}

// Returns a copy and, unlike in(), changes nothing: data ready and the error bits stay as they
// are.
SerialMachine::UartRegisters SerialMachine::registers(int device) const {
  std::lock_guard<std::mutex> bus(bus_);
  const Uart& uart = uarts_[device];
  return {uart.divisor, uart.lineControl, uart.modemControl,
          uart.interruptEnable, uart.dataReady};
}

uint8_t SerialMachine::picMask() const {
  std::lock_guard<std::mutex> bus(bus_);
  return picMask_;
}

// The caller holds bus_. Once the driver has put the old vector back or masked the line, bytes
// stop here and stay in the UART.
bool SerialMachine::interruptReachesHandler(const Uart& uart) const {
  return handler_ && (uart.interruptEnable & kReceiveInterrupt) &&
         (uart.modemControl & kOut2) && !(picMask_ & (1 << uart.irq)) &&
         vectors_[kFirstIrqVector + uart.irq] == kHandlerVector;
}

bool SerialMachine::receive(int device, uint8_t byte) {
  {
    std::lock_guard<std::mutex> bus(bus_);
    Uart& uart = uarts_[device];
    // The new byte replaces the unread one, and the overrun bit tells the next reader of line
    // status that one was lost.
    if (uart.dataReady) uart.lineErrors |= kLsrOverrun;
    uart.received = byte;
    uart.dataReady = true;
    // Not reaching the handler, the byte waits in the UART until the next
    // byte overruns it or someone reads it.
    if (!interruptReachesHandler(uart)) return false;
  }
  // bus_ is released by now, because the handler calls in() and out(), which lock it again. The
  // caller still holds interruptFlag_.
  handler_->serviceInterrupt();
  return true;
}

void SerialMachine::byteArrived(int device, uint8_t byte) {
  bytesArrived(device, &byte, 1);
}

// Bytes that are due together are taken in one hold of the interrupt flag,
// so that a waiting reader is woken once for all of them.
void SerialMachine::bytesArrived(int device, const uint8_t* bytes, size_t count) {
  bool served = false;
  {
    std::lock_guard<std::mutex> cpu(interruptFlag_);
    for (size_t i = 0; i < count; ++i) served |= receive(device, bytes[i]);
  }
  // Notified after the flag is released, so a woken reader can take it at once. Bytes that stayed
  // in the UART wake nobody.
  if (served) interrupted_.notify_all();
}

size_t SerialMachine::room(int device) {
  std::lock_guard<std::mutex> cpu(interruptFlag_);
  {
    std::lock_guard<std::mutex> bus(bus_);
    // Without a handler there is no ring to wait for, so a byte may go on to the UART, where an
    // unread one is overrun.
    if (!interruptReachesHandler(uarts_[device])) return 1;
  }
  // The handler knows its ports by base address, not by device number, hence the translation.
  return handler_->ringRoom(kUartBases[device]);
}

}  // namespace vek
