// Time pictures of numbers that are no time of day: a slot time worked out
// from a damaged LOGO.SET can be any 32-bit number, and showing it must not
// overflow (the sanitizer build of the tests catches an overflow here).
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/base/values.h"

namespace vek {
namespace {

TEST(TimePictureLimitsTest, TimesPastADayShowTheirTimeOfDay) {
  EXPECT_EQ(formatHhMm(INT32_MAX), "13:13");
  EXPECT_EQ(formatHhMmSs(INT32_MAX), "13:13:56");
}

TEST(TimePictureLimitsTest, TheLowestNumberShowsWithoutOverflow) {
  EXPECT_FALSE(formatHhMm(INT32_MIN).empty());
  EXPECT_FALSE(formatHhMmSs(INT32_MIN).empty());
}

}  // namespace
}  // namespace vek
