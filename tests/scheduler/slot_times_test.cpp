// Slot times from whatever numbers LOGO.SET holds: worked out without
// overflow (the sanitizer build runs these extremes), shown as the clock would
// show them, and counted as morning or afternoon by their true value.
#include <gtest/gtest.h>

#include <climits>

#include "frame/globals.h"
#include "scheduler/daily_sheet.h"
#include "runtime/base/date.h"
#include "runtime/base/keys.h"
#include "scheduler/scheduler_fixture.h"

namespace vek {
namespace {

struct Extreme {
  int32_t start, minutes;
  const char* slot2;  // the time shown for slot 2
  int am, pm;         // slots 1 and 2 booked
};

class SlotTimesTest : public SchedulerFixture, public ::testing::WithParamInterface<Extreme> {};

TEST_P(SlotTimesTest, AnyDayStartAndSlotLengthGiveClockTimes) {
  const Extreme& e = GetParam();
  setDay(e.start, e.minutes);
  openAppointments();
  term().then([&] { EXPECT_EQ(text(4, 1, 5), e.slot2); });
  term().type("ONE").key(kDown).type("TWO").key(kF2);
  run([] { GET_APPT(dateOf(7, 3, 1990)); });
  EXPECT_EQ(APP.AM, e.am);
  EXPECT_EQ(APP.PM, e.pm);
}

INSTANTIATE_TEST_SUITE_P(
    Extremes, SlotTimesTest,
    ::testing::Values(Extreme{timeOf(8, 0), INT32_MAX, "10:07", 1, 1},  // 2^31 - 1 minutes on: 2:07 later
                      Extreme{timeOf(8, 0), INT32_MIN, " 5:52", 2, 0},  // as far back
                      Extreme{INT32_MAX, INT32_MAX, "15:20", 0, 2},
                      Extreme{INT32_MIN, 1, "10:47", 2, 0},
                      Extreme{timeOf(8, 0), -1, " 7:59", 2, 0}));

}  // namespace
}  // namespace vek
