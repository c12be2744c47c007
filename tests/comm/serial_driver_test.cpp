// The port table, line parameters, arming states and the ring of the serial
// driver, on the simulated back end.
#include <gtest/gtest.h>

#include "comm/driver_fixture.h"

namespace vek {
namespace {

// Drives the serial driver through its public calls and then checks the effect in up to three
// places: the driver's own port record, the simulated machine's registers, interrupt vectors and
// interrupt mask, and the simulated line behind them. Configuration tests come first, then arming
// and disarming, which hook and unhook the interrupt, and last the ring and the status words.
// Bytes enter through the line, and they reach the ring only while the port is armed and its IRQ
// is unmasked. The vector of an IRQ is 8 plus its number, so IRQ 4 has vector 12.
constexpr int kIrq4Vector = 12;

// COM1 and COM3 share IRQ 4, COM2 and COM4 share IRQ 3; the shared-IRQ test further down depends
// on this. The default time-out of 18 is one second in clock ticks.
TEST_F(DriverTest, FreshDriverHasThePcPortTable) {
  const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  const int16_t irqs[] = {4, 3, 4, 3};
  for (int port = 0; port < SerialDriver::kPorts; ++port) {
    SCOPED_TRACE(port);
    const PortRecord& p = driver.portRecord(port);
    EXPECT_EQ(p.base, bases[port]);
    EXPECT_EQ(p.irq, irqs[port]);
    EXPECT_EQ(p.armed, -1);
    EXPECT_EQ(p.savedVector, 0u);
    EXPECT_EQ(p.fullDuplex, 1);
    EXPECT_EQ(p.seconds, 1);
    EXPECT_EQ(p.timeout, 18);
    EXPECT_EQ(p.dataFlags, 0);
    EXPECT_EQ(p.status, 0);
    // The register addresses are derived from the base: for COM1 at 0x3F8 they are 0x3F9, 0x3FB
    // and 0x3FE.
    EXPECT_EQ(p.regs.divisorHigh, bases[port] + 1);
    EXPECT_EQ(p.regs.lineControl, bases[port] + 3);
    EXPECT_EQ(p.regs.modemStatus, bases[port] + 6);
  }
  EXPECT_EQ(driver.currentPort(), 0);
}

TEST_F(DriverTest, SetIrqTakesOnlyTwoToSeven) {
  // Each argument is judged by itself: 1 and 8 lie just outside the range and 0 is outside too,
  // yet the 5 for COM3 is still taken.
  driver.SETIRQ(1, 8, 5, 0);
  EXPECT_EQ(driver.portRecord(0).irq, 4);
  EXPECT_EQ(driver.portRecord(1).irq, 3);
  EXPECT_EQ(driver.portRecord(2).irq, 5);
  EXPECT_EQ(driver.portRecord(3).irq, 3);
  // Both ends of the range are accepted, and COM3 keeps the 5 from the call before.
  driver.SETIRQ(2, 7, -1, 0);
  EXPECT_EQ(driver.portRecord(0).irq, 2);
  EXPECT_EQ(driver.portRecord(1).irq, 7);
  EXPECT_EQ(driver.portRecord(2).irq, 5);
}

TEST_F(DriverTest, SetPortMovesAPortToAnotherUart) {
  // A zero leaves a port's base as it is. COM1 now shares its UART with COM2, and the register
  // addresses have to follow the new base, hence line status at 0x2F8 + 5.
  driver.SETPORT(0x2F8, 0, 0, 0);
  EXPECT_EQ(driver.portRecord(0).base, 0x2F8);
  EXPECT_EQ(driver.portRecord(0).regs.lineStatus, 0x2FD);
  EXPECT_EQ(driver.portRecord(1).base, 0x2F8);
  EXPECT_EQ(driver.portRecord(2).base, 0x3E8);

  // The machine's registers are numbered by UART, not by port, so setting COM1 changes entry 1.
  // Entry 0 keeps 12, the divisor of 9600 from start-up.
  driver.SETCOM(2400, 0, 1, 8, 1, 0);
  EXPECT_EQ(driver.machine().registers(1).divisor, 48);  // the UART at 0x2F8
  EXPECT_EQ(driver.machine().registers(0).divisor, 12);
}

TEST_F(DriverTest, SetComProgramsDivisorLineControlAndTimeout) {
  driver.SETCOM(9600, 0, 1, 8, 10, 0);
  EXPECT_EQ(driver.machine().registers(0).divisor, 12);
  EXPECT_EQ(driver.machine().registers(0).lineControl, 0x03);
  EXPECT_EQ(line.line(0), (LineSettings{12, 0x03}));
  // 10 seconds times 18.2 ticks. After SETCOMTIME(0, 0) the same argument is taken as plain ticks
  // and stays 10.
  EXPECT_EQ(driver.portRecord(0).timeout, 182);

  driver.SETCOMTIME(0, 0);
  driver.SETCOM(9600, 0, 1, 8, 10, 0);
  EXPECT_EQ(driver.portRecord(0).timeout, 10);
}

// The unit is applied when SETCOM runs, so a later change of unit must not reinterpret a time-out
// that is already stored.
TEST_F(DriverTest, SetComTimeDoesNotChangeTheTimeoutAlreadySet) {
  driver.SETCOM(9600, 0, 1, 8, 10, 0);
  driver.SETCOMTIME(0, 0);
  EXPECT_EQ(driver.portRecord(0).timeout, 182);
}

TEST(SecondsToTicks, RoundsEighteenPointTwoTimesSecondsAndStopsAt59) {
  const struct {
    uint16_t seconds;
    uint16_t ticks;
  } cases[] = {{0, 0},      {1, 18},     {2, 36},      {3, 55},      {4, 73},
               {5, 91},     {7, 127},    {10, 182},    {59, 1074},   {60, 1074},
               {100, 1074}, {0xFFFF, 1074}};  // remainders by 5 of 0 to 4: 2 rounds down, 3 up
  for (const auto& c : cases)
    EXPECT_EQ(SerialDriver::secondsToTicks(c.seconds), c.ticks) << c.seconds;
}

// The divisor is 115200 / speed, rounded to nearest where it does not come out even: 2000 gives
// 57.6 and so 58, 110 gives 1047.3 and so 1047.
TEST_F(DriverTest, EverySpeedOfTheTableGetsItsDivisor) {
  const struct {
    uint16_t speed;
    uint16_t divisor;
  } cases[] = {{38400, 3},  {19200, 6},  {9600, 12},  {7200, 16},
               {4800, 24},  {3600, 32},  {2400, 48},  {2000, 58},
               {1800, 64},  {1200, 96},  {600, 192},  {300, 384},
               {150, 768},  {110, 1047}, {75, 1536},  {50, 2304}};
  for (const auto& c : cases) {
    driver.SETCOM(static_cast<int16_t>(c.speed), 0, 1, 8, 1, 0);
    EXPECT_EQ(driver.machine().registers(0).divisor, c.divisor) << c.speed;
  }
}

// 38400 does not fit a signed 16-bit argument and arrives as -27136, so the driver has to read the
// bits as unsigned before it looks up the speed.
TEST_F(DriverTest, SpeedArrivesAsASixteenBitPattern) {
  driver.SETCOM(static_cast<int16_t>(0x9600), 0, 1, 8, 1, 0);  // 38400
  EXPECT_EQ(driver.machine().registers(0).divisor, 3);
  EXPECT_EQ(line.line(0).divisor, 3);
}

// The low two bits hold the data bits (2 for 7, 3 for 8), 0x04 a second stop bit, 0x08 parity on
// and 0x10 even parity. So 7 data bits with parity 1 give 0x02 + 0x18 = 0x1A, while parity 2 is
// odd and adds only 0x08. A stop argument of 0 sets no stop bit flag, the same as 1.
TEST_F(DriverTest, LineControlComesFromDataStopAndParity) {
  const struct {
    int16_t dataBits, stop, parity;
    uint8_t lineControl;
  } cases[] = {{8, 1, 0, 0x03}, {7, 1, 1, 0x1A}, {8, 2, 2, 0x0F},
               {7, 0, 2, 0x0A}, {8, 2, 1, 0x1F}};
  for (const auto& c : cases) {
    driver.SETCOM(2400, c.parity, c.stop, c.dataBits, 1, 0);
    EXPECT_EQ(driver.machine().registers(0).lineControl, c.lineControl)
        << c.dataBits << " " << c.stop << " " << c.parity;
  }
}

TEST_F(DriverTest, InvalidLineParametersKeepTheLineButSetTheTimeout) {
  // Sets a line unlike the start-up one, so that a fallback to defaults would show: divisor 48 and
  // line control 0x02 + 0x04 + 0x18 = 0x1E.
  driver.SETCOM(2400, 1, 2, 7, 1, 0);
  const struct {
    int16_t speed, parity, stop, dataBits;
  } cases[] = {{14400, 0, 1, 8}, {0, 0, 1, 8},  {2400, 3, 1, 8},
               {2400, 0, 3, 8},  {2400, 0, 1, 6}, {2400, -1, 1, 8}};
  // Every case gets a new time-out, so a value left over from the previous call cannot pass for a
  // fresh one.
  int16_t seconds = 2;
  for (const auto& c : cases) {
    driver.SETCOM(c.speed, c.parity, c.stop, c.dataBits, seconds, 0);
    EXPECT_EQ(driver.machine().registers(0).divisor, 48) << c.speed;
    EXPECT_EQ(driver.machine().registers(0).lineControl, 0x1E) << c.speed;
    EXPECT_EQ(driver.portRecord(0).timeout, SerialDriver::secondsToTicks(seconds));
    ++seconds;
  }
}

TEST_F(DriverTest, InvalidPortsDoNothing) {
  // -1 and 4 are the nearest values outside the four ports. The status calls must also leave 0 as
  // the driver's result.
  for (int16_t port : {int16_t{-1}, int16_t{4}, int16_t{100}}) {
    driver.SETCOM(2400, 0, 1, 8, 5, port);
    driver.USECOM(port);
    EXPECT_EQ(driver.BUFFERSTATUS(port), 0);
    EXPECT_EQ(driver.LINESTATUS(port), 0);
    EXPECT_EQ(driver.MODEMSTATUS(port), 0);
    EXPECT_EQ(driver.result(), 0);
  }
  for (int port = 0; port < SerialDriver::kPorts; ++port)
    EXPECT_EQ(driver.portRecord(port).timeout, 18);
  EXPECT_EQ(driver.currentPort(), 0);
  EXPECT_TRUE(line.events().size() == 4u);  // only the start-up line settings
}

TEST_F(DriverTest, UseComChangesTheCurrentPort) {
  driver.USECOM(2);
  EXPECT_EQ(driver.currentPort(), 2);
}

// ---- Arming states ----

TEST_F(DriverTest, ArmComProgramsTheUartAndHooksTheInterrupt) {
  armWithRing(0, 8);
  SerialMachine::UartRegisters r = driver.machine().registers(0);
  // 0x0B is DTR (0x01), RTS (0x02) and OUT2 (0x08); on a PC the UART's interrupt reaches the
  // interrupt controller only with OUT2 on.
  EXPECT_EQ(r.modemControl, 0x0B);
  EXPECT_EQ(r.interruptEnable, 0x01);
  // With bit 7 set, the first two register addresses would select the divisor instead of the data
  // and interrupt enable registers.
  EXPECT_EQ(r.lineControl & 0x80, 0);
  EXPECT_TRUE(line.isOpen(0));
  EXPECT_TRUE(line.dtr(0));
  EXPECT_TRUE(line.rts(0));
  // A clear bit in the mask lets the IRQ through; bit 4 stands for IRQ 4.
  EXPECT_EQ(driver.machine().picMask() & 0x10, 0);
  EXPECT_EQ(driver.machine().getVector(kIrq4Vector), SerialMachine::kHandlerVector);
  // The vector found before hooking is kept in the record, because disarming has to put it back.
  EXPECT_EQ(driver.portRecord(0).savedVector, SerialMachine::kBiosVector);
  EXPECT_EQ(driver.portRecord(0).armed, 0);
}

TEST_F(DriverTest, HalfDuplexArmsWithRtsOff) {
  driver.SETDUPLEX(0, 0);
  // SETDUPLEX only records the mode; arming then writes 0x09, which is 0x0B without RTS.
  EXPECT_EQ(driver.machine().registers(0).modemControl, 0);  // not at once
  armWithRing(0, 8);
  EXPECT_EQ(driver.machine().registers(0).modemControl, 0x09);
  EXPECT_TRUE(line.dtr(0));
  EXPECT_FALSE(line.rts(0));
}

// The bytes keep going into the first ring, so that buffer has to stay valid until the port is
// disarmed, whatever a second ARMCOM passes.
TEST_F(DriverTest, SecondArmComChangesNothingNotEvenTheRing) {
  Text first = armWithRing(0, 4);
  line.receive(0, "x");
  Text second = armWithRing(0, 4);
  line.receive(0, "y");
  EXPECT_EQ(first[0], 'x');
  EXPECT_EQ(first[1], 'y');
  EXPECT_EQ(second[0], 0);
  EXPECT_EQ(waiting(0), 2u);
}

// ARMPORT prepares the UART and opens the device, but without a ring there is nowhere to store a
// byte, and not even the data flags change.
TEST_F(DriverTest, ArmPortAloneDeliversNothingAndDisarmPortIgnoresIt) {
  driver.ARMPORT(0);
  EXPECT_TRUE(line.isOpen(0));
  line.receive(0, "ab");
  EXPECT_EQ(driver.portRecord(0).dataFlags, 0);

  driver.DISARMPORT(0);  // the port is not armed until its ring is installed
  EXPECT_EQ(driver.machine().registers(0).modemControl, 0x0B);
  EXPECT_TRUE(line.isOpen(0));
}

// Disarming undoes each step of arming, down to the saved vector, where 0 means that nothing is
// hooked.
TEST_F(DriverTest, DisarmComResetsTheUartAndGivesTheDeviceBack) {
  armWithRing(0, 8);
  driver.DISARMCOM(0);
  SerialMachine::UartRegisters r = driver.machine().registers(0);
  EXPECT_EQ(r.modemControl, 0);
  EXPECT_EQ(r.interruptEnable, 0);
  EXPECT_FALSE(line.isOpen(0));
  EXPECT_FALSE(line.dtr(0));
  EXPECT_EQ(driver.machine().getVector(kIrq4Vector), SerialMachine::kBiosVector);
  EXPECT_NE(driver.machine().picMask() & 0x10, 0);
  EXPECT_EQ(driver.portRecord(0).armed, -1);
  EXPECT_EQ(driver.portRecord(0).savedVector, 0u);

  line.receive(0, "z");
  EXPECT_EQ(bufferStatus(0), 0u);
}

// DISARMPORT undoes only the UART half. The saved vector must survive it, since DISARMVECT needs
// it to restore the BIOS handler.
TEST_F(DriverTest, DisarmPortAfterArmingKeepsTheHandlerHooked) {
  armWithRing(0, 8);
  driver.DISARMPORT(0);
  EXPECT_EQ(driver.portRecord(0).armed, -1);
  EXPECT_EQ(driver.machine().getVector(kIrq4Vector), SerialMachine::kHandlerVector);
  EXPECT_NE(driver.portRecord(0).savedVector, 0u);
  driver.DISARMVECT(0);
  EXPECT_EQ(driver.machine().getVector(kIrq4Vector), SerialMachine::kBiosVector);
}

TEST_F(DriverTest, SharedIrqDisarmingOnePortSilencesTheOther) {
  Text com1 = armWithRing(0, 8);
  armWithRing(2, 8);  // COM3, also on IRQ 4
  // COM1 had already hooked vector 12, so what COM3 saved is the driver's own handler, not the
  // BIOS one.
  EXPECT_EQ(driver.portRecord(2).savedVector, SerialMachine::kHandlerVector);
  line.receive(0, "a");
  line.receive(2, "b");
  EXPECT_EQ(waiting(0), 1u);
  EXPECT_EQ(waiting(2), 1u);

  // Putting back COM3's saved vector leaves the driver's handler in place, yet COM1 goes quiet
  // because the mask bit belongs to the whole IRQ.
  driver.DISARMCOM(2);
  EXPECT_NE(driver.machine().picMask() & 0x10, 0);
  EXPECT_EQ(driver.machine().getVector(kIrq4Vector), SerialMachine::kHandlerVector);
  line.receive(0, "c");
  EXPECT_EQ(waiting(0), 1u);  // IRQ 4 is masked for COM1 too

  // Disarming in the reverse order of arming walks back through the saved vectors, and COM1's is
  // the BIOS one.
  driver.DISARMCOM(0);
  EXPECT_EQ(driver.machine().getVector(kIrq4Vector), SerialMachine::kBiosVector);
  EXPECT_NE(driver.machine().picMask() & 0x10, 0);
  EXPECT_EQ(com1[0], 'a');
}

// COM2 is moved to IRQ 5 while it is hooked on IRQ 3. Unhooking by the new number would leave
// vector 11 pointing at the driver and IRQ 3 unmasked.
TEST_F(DriverTest, DisarmUsesTheIrqItHookedEvenAfterSetIrq) {
  armWithRing(1, 8);  // IRQ 3
  driver.SETIRQ(0, 5, 0, 0);
  driver.DISARMCOM(1);
  EXPECT_EQ(driver.machine().getVector(8 + 3), SerialMachine::kBiosVector);
  EXPECT_NE(driver.machine().picMask() & 0x08, 0);
  EXPECT_EQ(driver.machine().getVector(8 + 5), SerialMachine::kBiosVector);
}

TEST_F(DriverTest, ArmingWithAnEmptyRingInstallsNothing) {
  driver.ARMCOM(0, Text{});
  EXPECT_EQ(driver.portRecord(0).savedVector, 0u);
  EXPECT_EQ(driver.portRecord(0).armed, -1);
}

// ---- The ring ----

TEST_F(DriverTest, EmptyRingReportsZero) {
  armWithRing(0, 8);
  EXPECT_EQ(bufferStatus(0), 0u);
}

// The high half of the status is the number of bytes waiting. In the low half 0x02 means data,
// 0x04 a lost byte, 0x08 at least half full and 0x01 a time-out, so four bytes with a loss read
// 0x0004000E.
TEST_F(DriverTest, FullRingDropsTheFifthByteAndKeepsReportingTheLoss) {
  Text ring = armWithRing(0, 4);
  line.receive(0, "abcde");
  EXPECT_EQ(std::string(ring.begin(), ring.end()), "abcd");
  EXPECT_EQ(bufferStatus(0), 0x0004000Eu);
  EXPECT_EQ(bufferStatus(0), 0x0004000Eu);  // the data flags still hold the loss

  uint8_t byte;
  driver.RECVBLOCK(Text(&byte, 1), 1);
  line.receive(0, "f");  // stored: the loss flag goes
  EXPECT_EQ(bufferStatus(0), 0x0004000Au);
}

// Half of 1 rounds down to 0, so a single byte already counts as half full. When "bc" arrives, the
// byte already stored wins and the newcomer is dropped.
TEST_F(DriverTest, OneByteRingHoldsOneByte) {
  armWithRing(0, 1);
  line.receive(0, "a");
  EXPECT_EQ(bufferStatus(0), 0x0001000Au);
  uint8_t byte = 0;
  driver.RECVBLOCK(Text(&byte, 1), 1);
  EXPECT_EQ(byte, 'a');
  line.receive(0, "bc");
  EXPECT_EQ(bufferStatus(0), 0x0001000Eu);
  driver.RECVBLOCK(Text(&byte, 1), 1);
  EXPECT_EQ(byte, 'b');
}

// After "abc", two reads and "def", the write position has caught up with the read position at
// index 2. An empty ring looks the same, so the count has to tell 4 from 0.
TEST_F(DriverTest, RingWrapsAndCountsAcrossTheEnd) {
  armWithRing(0, 4);
  line.receive(0, "abc");
  std::string got(2, ' ');
  driver.RECVBLOCK(asText(got), 2);
  line.receive(0, "def");  // put wraps behind get
  EXPECT_EQ(bufferStatus(0), 0x0004000Au);
  std::string rest(4, ' ');
  driver.RECVBLOCK(asText(rest), 4);
  EXPECT_EQ(got + rest, "abcdef");
  EXPECT_EQ(bufferStatus(0), 0u);
}

TEST_F(DriverTest, HalfFullBitNeedsHalfTheRing) {
  armWithRing(0, 5);
  line.receive(0, "a");
  EXPECT_EQ(bufferStatus(0), 0x00010002u);
  line.receive(0, "b");  // 2 >= 5 / 2
  EXPECT_EQ(bufferStatus(0), 0x0002000Au);
}

// The loss of 'c' is forgotten along with the data, but the ring stays installed and the port
// armed, so 'x' comes in as the first byte.
TEST_F(DriverTest, ClearComDiscardsTheRingAndTheStatus) {
  armWithRing(0, 2);
  line.receive(0, "abc");
  driver.CLEARCOM(0);
  EXPECT_EQ(bufferStatus(0), 0u);
  line.receive(0, "x");
  uint8_t byte = 0;
  driver.RECVBLOCK(Text(&byte, 1), 1);
  EXPECT_EQ(byte, 'x');
}

// ---- Line and modem status ----

TEST_F(DriverTest, LineStatusShowsAnIdleTransmitter) {
  armWithRing(0, 4);
  // 0x20 says the holding register is empty and 0x40 that the shift register is too. The value is
  // returned and also kept as the driver's result.
  EXPECT_EQ(driver.LINESTATUS(0), 0x60);
  EXPECT_EQ(driver.result(), 0x60);
}

// The high four bits are the levels, 0xB0 being carrier, DSR and CTS. The low four are changes,
// which a read clears, so the second read shows levels only.
TEST_F(DriverTest, ModemStatusReportsLevelsAndChangesSinceTheLastRead) {
  line.setModemLevels(0, kMsrCts | kMsrDsr | kMsrCarrier);
  EXPECT_EQ(driver.MODEMSTATUS(0), 0xB0 | 0x01 | 0x02 | 0x08);
  EXPECT_EQ(driver.MODEMSTATUS(0), 0xB0);
  line.setModemLevels(0, kMsrCts | kMsrDsr | kMsrCarrier | kMsrRing);
  // The start of a ring sets no change bit; only its end does, with 0x04.
  EXPECT_EQ(driver.MODEMSTATUS(0), 0xF0);
  line.setModemLevels(0, kMsrCts | kMsrDsr);
  EXPECT_EQ(driver.MODEMSTATUS(0), 0x30 | 0x04 | 0x08);  // ring ended, carrier lost
}

}  // namespace
}  // namespace vek
