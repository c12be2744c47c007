// Receiving, sending, checksums and the terminal services of the serial
// driver, on the simulated back end and clock.
#include <gtest/gtest.h>

#include "comm/driver_fixture.h"

namespace vek {
namespace {

// Checks receiving, sending, checksums and terminal services on COM1, which is armed with a
// 16-byte ring before each test. Input is either put on the line beforehand or scheduled with the
// simulated clock, which moves on while the driver waits, so elapsed time can be compared in exact
// ticks. Unless a test sets another, the time-out is the default 18 ticks. A time-out leaves a bit
// in the status that outlives the receive and affects the next one until the status is read or the
// port is cleared.
class TransferTest : public DriverTest {
 protected:
  // The longest answer these tests deliver at once, "\r\nCONNECT 2400\r\n", has exactly 16 bytes
  // and so fits without loss.
  void SetUp() override { ring_ = armWithRing(0, 16); }
  // A destination of `size` dots, to show which positions a receive wrote.
  static std::string dots(size_t size) { return std::string(size, '.'); }

  Text ring_;
};

// The terminator itself is stored, and not a byte beyond it is taken from the ring: the 7 bytes of
// " 2400\r\n" are left for the next receive.
TEST_F(TransferTest, RecvLineStopsRightAfterTheTerminator) {
  line.receive(0, "\r\nCONNECT 2400\r\n");
  std::string response = dots(20);
  driver.RECVLINE(asText(response), asText("CONNECT"));
  EXPECT_EQ(response, "\r\nCONNECT" + dots(11));
  EXPECT_EQ(waiting(0), 7u);

  std::string rest = dots(20);
  driver.RECVLINE(asText(rest), asText("\r\n"));
  EXPECT_EQ(rest, " 2400\r\n" + dots(13));
  EXPECT_EQ(bufferStatus(0), 0u);
}

// "CONNECT" is split over two deliveries, so the match has to carry on across a wait. The receive
// ends at tick 7, with the byte that completes it.
TEST_F(TransferTest, RecvLineWaitsForBytesStillOnTheLine) {
  clock.after(3, [&] { line.receive(0, "\r\nCONN"); });
  clock.after(7, [&] { line.receive(0, "ECT 2400\r\n"); });
  std::string response = dots(20);
  driver.RECVLINE(asText(response), asText("CONNECT"));
  EXPECT_EQ(response, "\r\nCONNECT" + dots(11));
  EXPECT_EQ(clock.ticks(), 7u);
}

TEST_F(TransferTest, RecvLineThatHearsNothingTimesOutAndLeavesTheDestination) {
  driver.SETCOM(2400, 0, 1, 8, 10, 0);
  std::string response = dots(20);
  driver.RECVLINE(asText(response), asText("CONNECT"));
  EXPECT_EQ(response, dots(20));
  EXPECT_EQ(clock.ticks(), 182u);
  EXPECT_EQ(bufferStatus(0) & 1, 1u);
  EXPECT_EQ(bufferStatus(0) & 1, 0u);  // reading the status cleared it
}

// The status is not read in between, so the time-out bit of the first receive is still set. The
// second one takes "abc", which needs no wait, then waits; 'd' ends that wait, the old bit ends
// the receive, and 'd' stays in the ring.
TEST_F(TransferTest, StickyTimeoutEndsTheNextReceiveAtItsNextWait) {
  std::string first = dots(20);
  driver.RECVLINE(asText(first), asText("\r\n"));  // times out: 18 ticks
  uint64_t timedOutAt = clock.ticks();

  line.receive(0, "abc");
  clock.after(5, [&] { line.receive(0, "d"); });
  std::string second = dots(20);
  driver.RECVLINE(asText(second), asText("\r\n"));
  EXPECT_EQ(second, "abc" + dots(17));
  EXPECT_EQ(clock.ticks(), timedOutAt + 5);  // ended by the byte, not by time
  EXPECT_EQ(bufferStatus(0), 0x00010003u);  // 'd' waits; the time-out bit was set
}

// The old bit does not shorten a wait in which nothing arrives: 18 ticks for the first receive and
// 18 more for the second make 36.
TEST_F(TransferTest, StickyTimeoutAlsoEndsAWaitThatRunsOut) {
  std::string dest = dots(4);
  driver.RECVLINE(asText(dest), {});
  line.receive(0, "ab");
  driver.RECVLINE(asText(dest), {});
  EXPECT_EQ(dest, "ab..");
  EXPECT_EQ(clock.ticks(), 36u);
}

// With the bit still set, the arrival at tick 5 would end the receive and leave the block as dots.
TEST_F(TransferTest, ClearComEndsTheStickyTimeout) {
  std::string dest = dots(4);
  driver.RECVLINE(asText(dest), {});
  driver.CLEARCOM(0);
  clock.after(5, [&] { line.receive(0, "xy"); });
  std::string block = dots(2);
  driver.RECVBLOCK(asText(block), 2);
  EXPECT_EQ(block, "xy");
}

TEST_F(TransferTest, RecvLineStopsWhenTheDestinationIsFull) {
  line.receive(0, "ABCDEFGH");
  std::string dest = dots(5);
  driver.RECVLINE(asText(dest), asText("\r\n"));
  EXPECT_EQ(dest, "ABCDE");
  EXPECT_EQ(waiting(0), 3u);
}

// An empty terminator must not count as found at once; the receive then ends by a full destination
// or by time.
TEST_F(TransferTest, EmptyTerminatorNeverMatches) {
  line.receive(0, "ABC");
  std::string dest = dots(3);
  driver.RECVLINE(asText(dest), {});
  EXPECT_EQ(dest, "ABC");
}

// At the first "OK" the fourth byte is 'O' and not a blank, so the match has to start again and
// succeeds at the second. 'X' is not taken.
TEST_F(TransferTest, TerminatorMatchesOverItsWholeLengthIncludingBlanks) {
  line.receive(0, "OK OK  X");
  std::string dest = dots(8);
  driver.RECVLINE(asText(dest), asText("OK  "));
  EXPECT_EQ(dest, "OK OK  .");
}

// The last byte comes at tick 50, far beyond 18, but no gap is longer than 10 because each byte
// restarts the time-out.
TEST_F(TransferTest, TimeoutLimitsEachGapNotTheWholeReceive) {
  // The number is captured by value, since the callbacks run after the loop has ended.
  for (int i = 1; i <= 5; ++i)
    clock.after(10 * i, [&, i] { line.receive(0, std::string(1, char('0' + i))); });
  std::string dest = dots(5);
  driver.RECVBLOCK(asText(dest), 5);  // time-out 18 ticks, a byte every 10
  EXPECT_EQ(dest, "12345");
  EXPECT_EQ(bufferStatus(0) & 1, 0u);
}

// Bytes already in the ring are still handed over; only the wait for a third one ends, without a
// single tick passing.
TEST_F(TransferTest, TimeoutZeroEndsEveryWaitAtOnce) {
  driver.SETCOMTIME(0, 0);
  driver.SETCOM(2400, 0, 1, 8, 0, 0);
  line.receive(0, "ab");
  std::string dest = dots(4);
  driver.RECVBLOCK(asText(dest), 4);
  EXPECT_EQ(dest, "ab..");
  EXPECT_EQ(clock.ticks(), 0u);
}

// The counter the driver sees has 16 bits: 65530 + 18 is 65548, which reads as 12. Elapsed time
// has to be a 16-bit difference, as the counter never reaches 65548.
TEST_F(TransferTest, WaitAcrossTheTickCounterWrapLastsTheTimeout) {
  clock.advance(65530);
  std::string dest = dots(1);
  driver.RECVBLOCK(asText(dest), 1);
  EXPECT_EQ(clock.ticks(), 65530u + 18);
  EXPECT_EQ(clock.now(), 12);
}

TEST_F(TransferTest, RecvBlockTakesTheCountAndNoMore) {
  line.receive(0, "abcdef");
  std::string dest = dots(8);
  driver.RECVBLOCK(asText(dest), 0);
  EXPECT_EQ(dest, dots(8));
  driver.RECVBLOCK(asText(dest), 3);
  EXPECT_EQ(dest, "abc.....");
  std::string small = dots(2);
  driver.RECVBLOCK(asText(small), 10);  // cut to the destination
  EXPECT_EQ(small, "de");
  EXPECT_EQ(waiting(0), 1u);
}

// COM2 has no ring, so the receive can only wait. It must end by time and mark the time-out on
// COM2's own status.
TEST_F(TransferTest, ReceivingOnAPortNeverArmedRunsOutOfTime) {
  driver.USECOM(1);
  std::string dest = dots(3);
  driver.RECVLINE(asText(dest), asText("\r"));
  EXPECT_EQ(dest, dots(3));
  EXPECT_EQ(bufferStatus(1) & 1, 1u);
}

TEST_F(TransferTest, DisarmedPortStillHandsOverWhatItsRingHolds) {
  line.receive(0, "ab");
  driver.DISARMPORT(0);  // the ring stays installed
  std::string dest = dots(3);
  driver.RECVBLOCK(asText(dest), 3);
  EXPECT_EQ(dest, "ab.");
}

// ---- Sending ----

TEST_F(TransferTest, SendLineSendsUpToTheTerminatorOrTheWholeText) {
  const struct {
    const char* source;
    const char* terminator;
    const char* sent;
  } cases[] = {
      {"ATE0 V1 X1\r", "\r", "ATE0 V1 X1\r"},
      {"ATE0 V1 X1 ", "\r", "ATE0 V1 X1 "},
      {"AT\rZ\r", "\r", "AT\r"},
      {"AB", "ABC", "AB"},
      {"ABCABD", "AB", "AB"},
      {"xx+++yy", "+++", "xx+++"},
      {"ATH0 ", "", "ATH0 "},
  };
  for (const auto& c : cases) {
    // What was sent accumulates over the cases, so each one looks only at what was added since.
    size_t before = line.sent(0).size();
    driver.SENDLINE(asText(c.source), asText(c.terminator));
    EXPECT_EQ(line.sent(0).substr(before), c.sent) << c.source;
  }
}

TEST_F(TransferTest, SendBlockSendsTheFirstCountBytes) {
  driver.SENDBLOCK(asText("ABCDEFGH"), 3);
  EXPECT_EQ(line.sent(0), "ABC");
  driver.SENDBLOCK(asText("ABCDEFGH"), 0);
  driver.SENDBLOCK(asText("XY"), 5);  // cut to the source
  EXPECT_EQ(line.sent(0), "ABCXY");
}

TEST_F(TransferTest, SendingNeedsNoArming) {
  driver.USECOM(3);
  driver.SENDBLOCK(asText("+++"), 3);
  EXPECT_EQ(line.sent(3), "+++");
}

TEST_F(TransferTest, SendsGoToTheCurrentPort) {
  driver.USECOM(1);
  driver.SENDLINE(asText("AT\r"), asText("\r"));
  EXPECT_EQ(line.sent(1), "AT\r");
  EXPECT_EQ(line.sent(0), "");
}

// RTS goes up once before the first byte and down once after the last, while CTS is checked again
// for each byte. 41 and 42 are 'A' and 'B' in hexadecimal.
TEST_F(TransferTest, HalfDuplexRaisesRtsWaitsForCtsBeforeEachByteAndDropsRtsLast) {
  driver.SETDUPLEX(0, 0);
  line.setModemLevels(0, kMsrDsr);  // CTS off
  clock.after(5, [&] { line.setModemLevels(0, kMsrCts | kMsrDsr); });
  driver.SENDBLOCK(asText("AB"), 2);

  std::vector<std::string> order;
  // Modem status entries with any other text are left out, so the expected order does not depend
  // on them.
  for (const auto& e : line.events())
    if (e.what.rfind("mcr 0", 0) == 0 || e.what.rfind("send 0", 0) == 0 ||
        e.what == "msr 0 cts")
      order.push_back(e.what);
  std::vector<std::string> expected = {"mcr 0 dtr rts", "msr 0 cts", "send 0 41",
                                       "msr 0 cts",     "msr 0 cts", "send 0 42",
                                       "mcr 0 dtr -rts"};
  // Arming raised DTR and RTS first; the send's own steps follow.
  order.erase(order.begin());
  EXPECT_EQ(order, expected);
  EXPECT_GE(line.eventsStarting("send 0").front().tick, 5u);
}

// The first byte's failed wait gives up the whole line instead of waiting again for each of the 12
// bytes, and RTS is dropped on this way out as well.
TEST_F(TransferTest, HalfDuplexGivesUpWhenCtsNeverComes) {
  driver.SETDUPLEX(0, 0);
  line.setModemLevels(0, kMsrDsr);
  driver.SENDLINE(asText("ATDT5551234\r"), asText("\r"));
  EXPECT_EQ(line.sent(0), "");
  EXPECT_FALSE(line.rts(0));
  EXPECT_GE(clock.ticks(), SerialDriver::kCtsWaitTicks);
  EXPECT_LT(clock.ticks(), SerialDriver::kCtsWaitTicks + 5u);
  EXPECT_NE(driver.fault().text.find("CTS"), std::string::npos);
}

// In full duplex the modem status is not even read, so a modem without CTS cannot hold up a send.
TEST_F(TransferTest, FullDuplexLeavesRtsAlone) {
  driver.SENDBLOCK(asText("AB"), 2);
  EXPECT_TRUE(line.eventsStarting("msr").empty());
  EXPECT_EQ(line.eventsStarting("mcr").size(), 1u);  // the arming's
}

// 'A' still goes out; the wait for the transmitter before 'T' runs out, and the rest is given up
// after that single wait.
TEST_F(TransferTest, TransmitterThatNeverEmptiesEndsTheSend) {
  line.jamTransmitter(0);
  driver.SENDLINE(asText("ATZ\r"), asText("\r"));
  EXPECT_EQ(line.sent(0), "A");
  EXPECT_EQ(clock.ticks(), SerialDriver::kTransmitterWaitTicks);
  EXPECT_FALSE(driver.fault().text.empty());
}

// ---- Checksum and terminal services ----

TEST_F(TransferTest, ChecksumIsTheByteSumModulo256) {
  // "abc" sums to 97 + 98 + 99 = 294, less 256 is 38. Three 0xFF bytes give 765 - 512 = 253, which
  // needs the bytes read as unsigned.
  const struct {
    std::string text;
    int32_t sum;
  } cases[] = {{"abc", 38},
               {"   ", 96},
               {std::string(5, '\0'), 0},
               {"", 0},
               {std::string(256, '\x01'), 0},
               {std::string(3, '\xFF'), 253}};
  for (const auto& c : cases) {
    EXPECT_EQ(driver.COMCHKSUM(asText(c.text)), c.sum) << c.text;
    EXPECT_EQ(driver.result(), c.sum);
  }
}

// The break is held through the line control register, so its former value has to be back
// afterwards or the line format would change.
TEST_F(TransferTest, AlertTermHoldsTheBreakForTheTicksGiven) {
  uint8_t lineControl = driver.machine().registers(0).lineControl;
  driver.ALERT_TERM(0, 5);
  auto breaks = line.eventsStarting("break 0");
  ASSERT_EQ(breaks.size(), 2u);
  EXPECT_EQ(breaks[0].what, "break 0 on");
  EXPECT_EQ(breaks[1].what, "break 0 off");
  EXPECT_EQ(breaks[1].tick - breaks[0].tick, 5u);
  EXPECT_EQ(driver.machine().registers(0).lineControl, lineControl);

  // Zero ticks still switch the break on and off, both within the same tick; a port out of range
  // does neither.
  driver.ALERT_TERM(0, 0);
  breaks = line.eventsStarting("break 0");
  ASSERT_EQ(breaks.size(), 4u);
  EXPECT_EQ(breaks[3].tick, breaks[2].tick);

  driver.ALERT_TERM(4, 5);
  EXPECT_EQ(line.eventsStarting("break").size(), 4u);
}

TEST_F(TransferTest, InitTermSetsTheCursorForTheScreenKind) {
  std::vector<std::pair<int, int>> shapes;
  driver.INIT_TERM();  // no hook: nothing to do
  driver.setCursorShapeHook([&](int start, int end) { shapes.push_back({start, end}); });
  driver.INIT_TERM();
  driver.setEquipmentWord(0x0030);  // monochrome
  driver.INIT_TERM();
  EXPECT_EQ(shapes, (std::vector<std::pair<int, int>>{{6, 7}, {10, 13}}));
}

}  // namespace
}  // namespace vek
