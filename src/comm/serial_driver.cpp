/*
 * Runs four serial ports by reading and writing UART registers through machine_. Received bytes
 * come back the other way: the machine calls serviceInterrupt(), which stores them in the ring the
 * caller supplied, and takeByte() drains that ring for RECVBLOCK and RECVLINE. The ring pointers,
 * data flags and status are shared by both sides and guarded by the machine's interrupt flag. A
 * port gets its parameters from SETCOM, its ring from ARMCOM and its turn as the current port from
 * USECOM; sending and receiving work on the current port.
 */
#include "comm/serial_driver.h"

#include <algorithm>
#include <cstring>

namespace vek {

namespace {

constexpr std::array<uint16_t, SerialDriver::kPorts> kInitialBases = {
    0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::array<int16_t, SerialDriver::kPorts> kInitialIrqs = {4, 3, 4, 3};

constexpr uint8_t kDivisorLatch = 0x80;
constexpr uint8_t kBreak = 0x40;
// OUT2 is part of both values because the machine passes a received byte to the handler only while
// that bit is up.
constexpr uint8_t kModemOnWithRts = 0x0B;  // DTR, RTS, OUT2
constexpr uint8_t kModemOnNoRts = 0x09;    // DTR, OUT2
constexpr uint8_t kReceiveInterruptOnly = 0x01;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr int kFirstIrqVector = 8;
constexpr size_t kMaxRing = 0xFFFF;  // the count must fit the status word's 16 bits

struct SpeedDivisor {
  uint16_t speed;
  uint16_t divisor;
};
// 115,200 / speed, rounded to the nearest: 2000 gives 57.6, stored as 58, and 110 gives 1047.3,
// stored as 1047.
constexpr SpeedDivisor kSpeeds[] = {
    {38400, 3},  {19200, 6},  {9600, 12},  {7200, 16},  {4800, 24},  {3600, 32},
    {2400, 48},  {2000, 58},  {1800, 64},  {1200, 96},  {600, 192},  {300, 384},
    {150, 768},  {110, 1047}, {75, 1536},  {50, 2304},
};

// `end` points just past the last of the `done` bytes. The length test keeps the comparison from
// reaching back before the buffer, as with a two-byte terminator after one byte. An empty
// terminator never matches, so the transfer then runs to its full length.
bool endsWith(const uint8_t* end, size_t done, ConstText terminator) {
  return !terminator.empty() && done >= terminator.size() &&
         std::memcmp(end - terminator.size(), terminator.data(),
                     terminator.size()) == 0;
}

}  // namespace

SerialDriver::SerialDriver(SerialBackend& backend, TickClock& clock)
    : machine_(backend), clock_(clock) {
  for (int i = 0; i < kPorts; ++i) {
    ports_[i].irq = kInitialIrqs[i];
    setBase(ports_[i], kInitialBases[i]);
  }
  machine_.setHandler(this);
}

SerialDriver::~SerialDriver() {
  for (int16_t port = 0; port < kPorts; ++port) DISARMCOM(port);
  // The machine calls the handler with this flag held, so taking it waits for a delivery under way
  // before the handler is withdrawn.
  std::lock_guard<std::mutex> cli(machine_.interruptFlag());
  machine_.setHandler(nullptr);
}

void SerialDriver::setBase(PortRecord& port, uint16_t base) {
  port.base = base;
  UartAddresses& r = port.regs;
  r.divisorLow = base;
  r.divisorHigh = base + 1;
  r.receive = base;
  r.transmit = base;
  r.interruptEnable = base + 1;
  r.interruptId = base + 2;
  r.lineControl = base + 3;
  r.modemControl = base + 4;
  r.lineStatus = base + 5;
  r.modemStatus = base + 6;
}

// ---- Arming and disarming ----

void SerialDriver::ARMCOM(int16_t port, Text ring) {
  // The port has to come first: ARMVECT marks the port as armed, and ARMPORT does nothing for an
  // armed port, so in the other order the UART would stay unprogrammed.
  ARMPORT(port);
  ARMVECT(port, ring);
}

void SerialDriver::ARMPORT(int16_t port) {
  if (!valid(port) || ports_[port].armed != -1) return;
  const PortRecord& p = ports_[port];
  // With the divisor latch on, the first two registers are the divisor, and the interrupt enable
  // write below would change the speed.
  machine_.out(p.regs.lineControl, machine_.in(p.regs.lineControl) & ~kDivisorLatch);
  machine_.in(p.regs.modemControl);
  // Raising DTR also makes the machine open the device in the back end.
  machine_.out(p.regs.modemControl, p.fullDuplex ? kModemOnWithRts : kModemOnNoRts);
  machine_.in(p.regs.interruptEnable);
  machine_.out(p.regs.interruptEnable, kReceiveInterruptOnly);
  machine_.in(p.regs.receive);  // whatever was waiting is stale
}

void SerialDriver::ARMVECT(int16_t port, Text ring) {
  if (!valid(port) || ports_[port].savedVector != 0) return;
  if (ring.empty()) return;  // a ring must hold at least one byte
  PortRecord& p = ports_[port];
  // The handler walks the armed ports under this flag, so it cannot see the port armed with its
  // ring half installed.
  std::lock_guard<std::mutex> cli(machine_.interruptFlag());
  p.armed = port;
  p.ringStart = ring.data();
  p.ringEnd = ring.data() + std::min(ring.size(), kMaxRing);
  p.get = p.put = p.ringStart;
  p.dataFlags = 0;
  p.status = 0;
  // A clear bit lets the line through: IRQ 4 clears 0x10 in the mask and uses vector 12.
  machine_.out(SerialMachine::kPicMask,
               static_cast<uint8_t>(machine_.in(SerialMachine::kPicMask) & ~(1 << p.irq)));
  // SETIRQ may change p.irq while the vector is installed; DISARMVECT undoes the line remembered
  // here.
  p.hookedIrq = p.irq;
  p.savedVector = machine_.getVector(kFirstIrqVector + p.irq);
  machine_.setVector(kFirstIrqVector + p.irq, SerialMachine::kHandlerVector);
}

void SerialDriver::DISARMCOM(int16_t port) {
  DISARMVECT(port);
  DISARMPORT(port);
}

// The mask is left set, not put back as it was: another port on the same
// line then receives nothing either.
void SerialDriver::DISARMVECT(int16_t port) {
  if (!valid(port) || ports_[port].savedVector == 0) return;
  PortRecord& p = ports_[port];
  std::lock_guard<std::mutex> cli(machine_.interruptFlag());
  machine_.out(SerialMachine::kPicMask,
               machine_.in(SerialMachine::kPicMask) | (1 << p.hookedIrq));
  machine_.setVector(kFirstIrqVector + p.hookedIrq, p.savedVector);
  p.savedVector = 0;
  forgetRingIfIdle(p);
}

void SerialDriver::DISARMPORT(int16_t port) {
  if (!valid(port) || ports_[port].armed == -1) return;
  PortRecord& p = ports_[port];
  // serviceInterrupt() runs under the same flag, so it is not in the middle of the ring when the
  // ring is forgotten below.
  std::lock_guard<std::mutex> cli(machine_.interruptFlag());
  p.armed = -1;
  machine_.out(p.regs.interruptEnable, 0);
  // Dropping DTR makes the machine close the device.
  machine_.out(p.regs.modemControl, 0);
  // The machine ignores writes to the two status registers; the read of modem status in the next
  // statement still uses up its change bits.
  machine_.out(p.regs.lineStatus, 0x60);
  machine_.out(p.regs.modemStatus, machine_.in(p.regs.modemStatus) & 0xF0);
  forgetRingIfIdle(p);
}

// Once both the handler and the port are done with it, the ring belongs to
// its owner again, who may free it; the driver must not read it after that.
void SerialDriver::forgetRingIfIdle(PortRecord& port) {
  if (port.armed != -1 || port.savedVector != 0) return;
  port.ringStart = port.ringEnd = port.get = port.put = nullptr;
  port.dataFlags = 0;
}

// ---- Port settings ----

void SerialDriver::SETIRQ(int16_t irq1, int16_t irq2, int16_t irq3,
                          int16_t irq4) {
  // A number outside 2 to 7 leaves that port's line as it was. A new line takes effect at the
  // port's next ARMVECT.
  const int16_t irqs[kPorts] = {irq1, irq2, irq3, irq4};
  for (int i = 0; i < kPorts; ++i)
    if (irqs[i] >= 2 && irqs[i] <= 7) ports_[i].irq = irqs[i];
}

void SerialDriver::SETPORT(int16_t base1, int16_t base2, int16_t base3,
                           int16_t base4) {
  const int16_t bases[kPorts] = {base1, base2, base3, base4};
  for (int i = 0; i < kPorts; ++i)
    if (bases[i] != 0) setBase(ports_[i], static_cast<uint16_t>(bases[i]));
}

uint16_t SerialDriver::divisorFor(uint16_t speed) {
  for (const SpeedDivisor& s : kSpeeds)
    if (s.speed == speed) return s.divisor;
  return 0;
}

// Data bits go in bits 0-1 as their number less 5; stop codes 0 and 1 both mean one stop bit. 8
// data bits, one stop bit and no parity give 0x03; 7 data bits with even parity give 0x1A. The
// parity code indexes a table of three, so the caller must have checked its range.
uint8_t SerialDriver::lineControlFor(int dataBits, int stop, int parity) {
  static constexpr uint8_t kParityBits[] = {0x00, 0x18, 0x08};  // none, even, odd
  return static_cast<uint8_t>((dataBits - 5) | (stop == 2 ? 0x04 : 0) |
                              kParityBits[parity]);
}

// 18.2 x s is 18 x s + s / 5, the fifth rounded to the nearest.
uint16_t SerialDriver::secondsToTicks(uint16_t seconds) {
  // 3 seconds give 54 + 0 + 1 = 55 ticks (54.6 exactly), and 59 give 1062 + 11 + 1 = 1074. A
  // negative time-out from SETCOM arrives here as a large unsigned number and is cut to 59.
  uint16_t s = std::min<uint16_t>(seconds, 59);
  return static_cast<uint16_t>(18 * s + s / 5 + (s % 5 >= 3 ? 1 : 0));
}

void SerialDriver::SETCOM(int16_t speed, int16_t parity, int16_t stop,
                          int16_t dataBits, int16_t timeout, int16_t port) {
  if (!valid(port)) return;
  PortRecord& p = ports_[port];
  uint16_t t = static_cast<uint16_t>(timeout);
  // The unit is applied here, once, so SETCOMTIME has to come before the SETCOM it is meant for.
  // The time-out is kept even when the line parameters below are refused.
  p.timeout = p.seconds ? secondsToTicks(t) : t;

  // 38400 does not fit a signed 16-bit number and arrives negative; the cast restores it.
  uint16_t divisor = divisorFor(static_cast<uint16_t>(speed));
  if (divisor == 0 || (dataBits != 7 && dataBits != 8) || parity < 0 ||
      parity > 2 || stop < 0 || stop > 2)
    return;
  // The latch opens the divisor registers, and the last write closes it again. The machine passes
  // the line on to the back end only at that last write, so the back end sees speed and format
  // change together. For 300 the divisor 384 goes out as 0x80, then 0x01.
  machine_.out(p.regs.lineControl, kDivisorLatch);
  machine_.out(p.regs.divisorLow, static_cast<uint8_t>(divisor & 0xFF));
  machine_.out(p.regs.divisorHigh, static_cast<uint8_t>(divisor >> 8));
  machine_.out(p.regs.lineControl, lineControlFor(dataBits, stop, parity));
}

void SerialDriver::SETCOMTIME(int16_t port, int16_t seconds) {
  if (valid(port)) ports_[port].seconds = seconds;
}

void SerialDriver::SETDUPLEX(int16_t port, int16_t fullDuplex) {
  if (valid(port)) ports_[port].fullDuplex = fullDuplex;
}

void SerialDriver::USECOM(int16_t port) {
  if (valid(port)) current_ = port;
}

void SerialDriver::CLEARCOM(int16_t port) {
  if (!valid(port)) return;
  PortRecord& p = ports_[port];
  std::lock_guard<std::mutex> cli(machine_.interruptFlag());
  // Equal pointers may mean an empty or a full ring, so the data flag must be cleared along with
  // them.
  p.get = p.put = p.ringStart;
  p.dataFlags = 0;
  p.status = 0;
}

// ---- Status ----

size_t SerialDriver::waitingBytes(const PortRecord& p) {
  if (!(p.dataFlags & kRingHoldsData)) return 0;
  if (p.put > p.get) return p.put - p.get;
  return (p.put - p.ringStart) + (p.ringEnd - p.get);
}

// The byte count goes in the upper 16 bits and the conditions in the low ones: 128 bytes in a ring
// of 256, with no errors, give 0x0080000A. Reading clears the status, and with it the sticky
// time-out that stops receives. The overflow flag lives in the data flags and stays until a byte
// is stored or the ring is emptied.
int32_t SerialDriver::BUFFERSTATUS(int16_t port) {
  if (!valid(port)) return result_ = 0;
  PortRecord& p = ports_[port];
  std::lock_guard<std::mutex> cli(machine_.interruptFlag());
  size_t count = waitingBytes(p);
  size_t length = p.ringEnd - p.ringStart;
  uint32_t value = 0;
  if (p.status & kStatusTimedOut) value |= 0x01;
  if (p.dataFlags & kRingHoldsData) value |= 0x02;
  if ((p.dataFlags & kRingOverflowed) || (p.status & kStatusByteLost)) value |= 0x04;
  if ((p.dataFlags & kRingHoldsData) && count >= length / 2) value |= 0x08;
  value |= static_cast<uint32_t>(count) << 16;
  p.status = 0;
  return result_ = static_cast<int32_t>(value);
}

int32_t SerialDriver::LINESTATUS(int16_t port) {
  if (!valid(port)) return result_ = 0;
  // The read clears the error bits the machine has gathered, so the handler will not see them
  // afterwards.
  return result_ = machine_.in(ports_[port].regs.lineStatus);
}

int32_t SerialDriver::MODEMSTATUS(int16_t port) {
  if (!valid(port)) return result_ = 0;
  return result_ = machine_.in(ports_[port].regs.modemStatus);
}

int32_t SerialDriver::COMCHKSUM(ConstText text) {
  // The sum wraps at 256: 0xFF and 0x02 give 0x01, and an empty text gives 0.
  uint8_t sum = 0;
  for (uint8_t byte : text) sum = static_cast<uint8_t>(sum + byte);
  return result_ = sum;
}

// ---- The receive handler ----

void SerialDriver::serviceInterrupt() {
  for (PortRecord& p : ports_) {
    if (p.armed == -1) continue;
    machine_.in(p.regs.interruptId);
    uint8_t lineStatus = machine_.in(p.regs.lineStatus);
    if (!(lineStatus & kLsrDataReady)) continue;
    // Overrun, parity and framing errors are gathered here until BUFFERSTATUS, CLEARCOM or ARMVECT
    // clears them.
    p.status |= lineStatus & 0x0E;
    // The byte is read even when the ring is full; left in the UART, it would turn the next one
    // into an overrun. A full ring keeps its old bytes and loses the new one.
    uint8_t byte = machine_.in(p.regs.receive);
    if (p.get == p.put && (p.dataFlags & kRingHoldsData)) {
      p.dataFlags |= kRingOverflowed;
      p.status |= kStatusByteLost;
      continue;
    }
    // A plain assignment, so storing a byte also drops an earlier overflow mark.
    p.dataFlags = kRingHoldsData;
    *p.put = byte;
    if (++p.put == p.ringEnd) p.put = p.ringStart;
  }
  machine_.out(SerialMachine::kPicCommand, kEndOfInterrupt);
}

size_t SerialDriver::ringRoom(uint16_t base) {
  for (const PortRecord& p : ports_) {
    if (p.armed == -1 || p.base != base) continue;
    return static_cast<size_t>(p.ringEnd - p.ringStart) - waitingBytes(p);
  }
  // With no armed port at this base there is no ring to wait for, so the byte may go ahead.
  return 1;
}

// ---- Receiving ----

// A wait that runs out of time sets the sticky time-out bit; while it is set,
// a receive that had to wait returns without a byte however the wait ended.
//
// A back end may hand over received bytes in batches; what has come due is
// fetched before the wait and again when it runs out, so that a byte due in
// time is never late for it.
bool SerialDriver::takeByte(PortRecord& p, uint8_t* byte) {
  std::unique_lock<std::mutex> cli(machine_.interruptFlag());
  if (!(p.dataFlags & kRingHoldsData)) {
    auto holdsData = [&p] { return (p.dataFlags & kRingHoldsData) != 0; };
    // Taken before the fetch, so that time spent fetching counts towards the time-out.
    uint16_t start = clock_.now();
    fetchDue(cli);
    bool arrived = clock_.waitUntil(cli, machine_.interrupted(), start, p.timeout, holdsData);
    if (!arrived) {
      fetchDue(cli);
      arrived = holdsData();
    }
    if (!arrived) p.status |= kStatusTimedOut;
    // A byte that did arrive stays in the ring. The bit stops only receives that find the ring
    // empty; waiting bytes are still handed out.
    if (p.status & kStatusTimedOut) return false;
  }
  *byte = *p.get;
  if (++p.get == p.ringEnd) p.get = p.ringStart;
  // Meeting put after a take means the ring is empty, whereas meeting get after a store means it
  // is full.
  if (p.get == p.put) p.dataFlags = 0;
  return true;
}

// Called with the interrupt flag held, which the back end's delivery takes.
void SerialDriver::fetchDue(std::unique_lock<std::mutex>& cli) {
  // The ring may have changed by the time the lock is back, so the caller has to look at the flags
  // again.
  cli.unlock();
  machine_.backend().deliverDueNow();
  cli.lock();
}

// A count below 1 does nothing; one beyond the destination is cut to it.
void SerialDriver::RECVBLOCK(Text destination, int16_t count) {
  if (count <= 0) return;
  size_t n = std::min(static_cast<size_t>(count), destination.size());
  PortRecord& p = ports_[current_];
  // Bytes taken before a time-out stay in the destination, and the caller learns of the time-out
  // from BUFFERSTATUS.
  for (size_t i = 0; i < n; ++i)
    if (!takeByte(p, &destination[i])) return;
}

void SerialDriver::RECVLINE(Text destination, ConstText terminator) {
  PortRecord& p = ports_[current_];
  for (size_t n = 1; n <= destination.size(); ++n) {
    if (!takeByte(p, &destination[n - 1])) return;
    // The terminator is stored with the line. Without one, receiving ends when the destination is
    // full or the wait times out.
    if (endsWith(destination.data() + n, n, terminator)) return;
  }
}

// ---- Sending ----

void SerialDriver::SENDBLOCK(ConstText source, int16_t count) {
  if (count <= 0) return;
  send(source, std::min(static_cast<size_t>(count), source.size()), {});
}

void SerialDriver::SENDLINE(ConstText source, ConstText terminator) {
  send(source, source.size(), terminator);
}

// In half duplex RTS is up only while sending, and each byte waits for CTS.
// A line that keeps CTS down or does not take a byte ends the send, so that a
// dead line cannot hold the program.
void SerialDriver::send(ConstText source, size_t count, ConstText terminator) {
  if (count == 0) return;
  const PortRecord& p = ports_[current_];
  bool halfDuplex = p.fullDuplex == 0;
  if (halfDuplex) machine_.out(p.regs.modemControl, kModemOnWithRts);
  for (size_t n = 1; n <= count; ++n) {
    if (halfDuplex && !waitForCts(p)) break;
    machine_.out(p.regs.transmit, source[n - 1]);
    // Waiting after each byte, the last included, means RTS falls only once the transmitter is
    // idle or the wait is given up.
    if (!waitForTransmitter(p)) break;
    if (endsWith(source.data() + n, n, terminator)) break;
  }
  // The loop is left with break, not return, so that RTS falls after a failed send too.
  if (halfDuplex) machine_.out(p.regs.modemControl, kModemOnNoRts);
}

bool SerialDriver::waitForCts(const PortRecord& p) {
  machine_.in(p.regs.modemStatus);
  uint16_t start = clock_.now();
  while (!(machine_.in(p.regs.modemStatus) & kMsrCts)) {
    if (ticksElapsed(start, clock_.now()) >= kCtsWaitTicks) {
      // The fault outlives later sends that succeed; it stays until clearFault() or a newer fault
      // replaces it.
      fault_ = {kErrIo, "COM" + std::to_string(current_ + 1) + ": CTS stayed off; the rest of the send was dropped"};
      return false;
    }
    clock_.nap();
  }
  return true;
}

bool SerialDriver::waitForTransmitter(const PortRecord& p) {
  uint16_t start = clock_.now();
  while ((machine_.in(p.regs.lineStatus) & kLsrTransmitterIdle) !=
         kLsrTransmitterIdle) {
    if (ticksElapsed(start, clock_.now()) >= kTransmitterWaitTicks) {
      fault_ = {kErrIo, "COM" + std::to_string(current_ + 1) +
                            ": the line did not take a byte; the rest of the send was dropped"};
      return false;
    }
    clock_.nap();
  }
  return true;
}

// ---- Terminal services ----

void SerialDriver::INIT_TERM() {
  bool monochrome = ((equipment_ >> 4) & 0x03) == 0x03;
  if (cursorShape_) {
    if (monochrome)
      cursorShape_(10, 13);
    else
      cursorShape_(6, 7);
  }
}

void SerialDriver::ALERT_TERM(int16_t port, int16_t ticks) {
  if (!valid(port)) return;
  const PortRecord& p = ports_[port];
  uint8_t lineControl = machine_.in(p.regs.lineControl);
  // The machine passes on just the change of the break bit; speed and format stay as they are. The
  // call blocks for the length of the break.
  machine_.out(p.regs.lineControl, lineControl | kBreak);
  clock_.sleepUntil(clock_.now(), static_cast<uint16_t>(ticks));
  machine_.out(p.regs.lineControl, lineControl & ~kBreak);
}

Status SerialDriver::fault() const { return !fault_.ok() ? fault_ : machine_.fault(); }

void SerialDriver::clearFault() {
  fault_ = Status();
  machine_.clearFault();
}

}  // namespace vek
