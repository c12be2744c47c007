// Pacing of bursts from the system to the speed of the line.
#include "comm/receive_pacer.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

constexpr ReceivePacer::Nanos kChar9600 = 1'041'666;

ReceivePacer pacerAt9600() {
  ReceivePacer pacer;
  pacer.setSpeed(9600);
  return pacer;
}

TEST(ReceivePacer, BurstBecomesDueOneCharacterTimeApart) {
  ReceivePacer pacer = pacerAt9600();
  const uint8_t burst[] = {'a', 'b', 'c', 'd'};
  pacer.arrived(burst, 4, 0);
  EXPECT_EQ(pacer.due(0), 1u);
  EXPECT_EQ(pacer.due(kChar9600 - 1), 1u);
  EXPECT_EQ(pacer.due(kChar9600), 2u);
  EXPECT_EQ(pacer.due(3 * kChar9600), 4u);
}

TEST(ReceivePacer, ALaterBurstQueuesBehindTheFirst) {
  ReceivePacer pacer = pacerAt9600();
  const uint8_t one[] = {'a', 'b'};
  pacer.arrived(one, 2, 0);
  pacer.arrived(one, 2, kChar9600 / 2);  // the line cannot have sent them yet
  EXPECT_EQ(pacer.due(3 * kChar9600 - 1), 3u);
  pacer.arrived(one, 1, 100 * kChar9600);  // after a pause: due at once
  EXPECT_EQ(pacer.due(100 * kChar9600), 5u);
}

TEST(ReceivePacer, DueBytesThatFitGoTogether) {
  ReceivePacer pacer = pacerAt9600();
  const uint8_t burst[] = {'a', 'b', 'c', 'd', 'e'};
  pacer.arrived(burst, 5, 0);
  EXPECT_EQ(pacer.release(4 * kChar9600, 100), 5u);
  EXPECT_EQ(pacer.take(), 'a');
}

// A one-byte ring read promptly after every byte: nothing is lost however
// late the releases come, because each byte that does not fit waits for the
// reader for a character time.
TEST(ReceivePacer, OneByteRingReadAfterEachByteLosesNothing) {
  ReceivePacer pacer = pacerAt9600();
  std::string sent = "\r\nCONNECT 2400\r\n";
  pacer.arrived(reinterpret_cast<const uint8_t*>(sent.data()), sent.size(), 0);
  std::string got;
  bool ringFull = false;
  ReceivePacer::Nanos now = 0;
  while (!pacer.empty()) {
    now = std::max(now + 3 * kChar9600, pacer.nextRelease());  // a sluggish wake-up
    size_t count = pacer.release(now, ringFull ? 0 : 1);
    ASSERT_LE(count, 1u);
    if (count == 1) {
      ASSERT_FALSE(ringFull) << "a byte went into a full ring";
      got.push_back(static_cast<char>(pacer.take()));
      ringFull = true;
    }
    // The reader takes the byte within the character time it is given.
    if (ringFull && now + kChar9600 / 2 < pacer.nextRelease()) ringFull = false;
  }
  EXPECT_EQ(got, sent);
}

TEST(ReceivePacer, FullRingGetsOneCharacterTimeThenTheByteGoesAnyway) {
  ReceivePacer pacer = pacerAt9600();
  const uint8_t burst[] = {'a', 'b'};
  pacer.arrived(burst, 2, 0);
  ReceivePacer::Nanos late = 3 * kChar9600;  // both are due by now
  EXPECT_EQ(pacer.release(late, 1), 1u);
  pacer.take();
  EXPECT_EQ(pacer.release(late, 0), 0u);  // 'a' has only just gone in
  EXPECT_EQ(pacer.nextRelease(), late + kChar9600);
  EXPECT_EQ(pacer.release(late + kChar9600 - 1, 0), 0u);
  EXPECT_EQ(pacer.release(late + kChar9600, 0), 1u);  // for the ring to drop
}

// Handed over once a tick: what is due goes in one batch as far as the ring
// has room; with room left the rest waits for it, and only a ring that stays
// full loses bytes, one for each character time it had to make room.
TEST(ReceivePacer, BatchesFillTheRoomAndDropOnlyForAFullRing) {
  std::string sent = "0123456789";
  const struct {
    size_t room;          // of the ring when all nine are due
    size_t released;      // bytes handed over then
    size_t droppedLater;  // handed over three character times later to a full ring
  } cases[] = {{20, 9, 0}, {4, 4, 3}, {1, 1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "room " << c.room);
    ReceivePacer pacer = pacerAt9600();
    pacer.arrived(reinterpret_cast<const uint8_t*>(sent.data()), sent.size(), 0);
    ASSERT_EQ(pacer.release(0, 1), 1u);  // the first byte after a silence
    pacer.take();
    EXPECT_EQ(pacer.release(9 * kChar9600 + 10, c.room), c.released);
    for (size_t i = 0; i < c.released; ++i) EXPECT_EQ(pacer.take(), sent[1 + i]);
    ASSERT_EQ(pacer.release(12 * kChar9600 + 10, 0), c.droppedLater);
    for (size_t i = 0; i < c.droppedLater; ++i) pacer.take();
    EXPECT_EQ(pacer.size(), 9 - c.released - c.droppedLater);
  }
}

TEST(ReceivePacer, ClearDropsWhatWaits) {
  ReceivePacer pacer = pacerAt9600();
  const uint8_t burst[] = {'a', 'b'};
  pacer.arrived(burst, 2, 0);
  pacer.clear();
  EXPECT_TRUE(pacer.empty());
  EXPECT_EQ(pacer.nextRelease(), -1);
}

}  // namespace
}  // namespace vek
