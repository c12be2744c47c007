// Display pictures and text operations.
#include "runtime/base/values.h"

#include <gtest/gtest.h>

#include "runtime/base/date.h"

namespace vek {
namespace {

TEST(ValuesTest, DatePictures) {
  // The day takes two positions with a blank for a leading zero, so the picture stays 11
  // characters wide.
  EXPECT_EQ(formatDate11(dateOf(7, 1, 1990)), "Jul  1,1990");
  EXPECT_EQ(formatDate11(dateOf(12, 25, 2026)), "Dec 25,2026");
  // Date 0 stands for no date and shows as blanks of the same width, so columns still line up.
  EXPECT_EQ(formatDate11(0), std::string(11, ' '));
  EXPECT_EQ(formatMmDdYy(dateOf(12, 30, 1989)), "12/30/89");
}

// The window reaches 20 years ahead of today's year: in 1990, "10" is 2010, but "11" would be 21
// years ahead and is read as 1911. In 2026 the same turn lies between 46 and 47.
TEST(ValuesTest, TwoDigitYearsAreReadInAWindowAroundToday) {
  struct Case { const char* text; int todayYear; int year; };
  const Case cases[] = {
      {"12/30/89", 1990, 1989}, {"04/01/90", 1990, 1990}, {"04/01/26", 2026, 2026},
      {"12/30/89", 2026, 1989}, {"01/01/46", 2026, 2046}, {"01/01/47", 2026, 1947},
      {"01/01/10", 1990, 2010}, {"01/01/11", 1990, 1911},
  };
  for (const Case& c : cases) {
    int32_t d = 0;
    ASSERT_TRUE(parseMmDdYy(c.text, dateOf(7, 1, c.todayYear), &d)) << c.text;
    EXPECT_EQ(yearOf(d), c.year) << c.text << " in " << c.todayYear;
  }
  // Starting from 5 shows that an empty field is accepted and really writes 0, rather than leaving
  // the old date.
  int32_t d = 5;
  EXPECT_TRUE(parseMmDdYy("  /  /  ", dateOf(7, 1, 1990), &d));
  EXPECT_EQ(d, 0);
  for (const char* bad : {"02/30/90", "13/01/90", "1/1/9", "ab/cd/ef"})
    EXPECT_FALSE(parseMmDdYy(bad, dateOf(7, 1, 1990), &d)) << bad;
}

TEST(ValuesTest, TimePicturesBlankALeadingZeroOfTheHour) {
  EXPECT_EQ(formatHhMm(timeOf(8, 0)), " 8:00");
  EXPECT_EQ(formatHhMm(timeOf(17, 45)), "17:45");
  EXPECT_EQ(formatHhMmSs(timeOf(9, 5, 7)), " 9:05:07");
  EXPECT_EQ(formatHhMmSs(timeOf(21, 5, 7)), "21:05:07");
  // Time 0 means no time, not midnight, and shows as five blanks.
  EXPECT_EQ(formatHhMm(0), "     ");
  int32_t t = 0;
  EXPECT_TRUE(parseHhMm(" 8:15", &t));
  EXPECT_EQ(t, timeOf(8, 15));
  EXPECT_TRUE(parseHhMm("23:59", &t));
  // 4294967304 is 2^32 + 8, so an hour kept in 32 bits without a range check would wrap to 8 and
  // pass as 8:00.
  for (const char* bad : {"24:00", "8:5", "08:60", "8:15x", "4294967304:00", "-1:00", "815"})
    EXPECT_FALSE(parseHhMm(bad, &t)) << bad;
}

TEST(ValuesTest, TextOperations) {
  EXPECT_EQ(clip("SMITH   "), "SMITH");
  EXPECT_EQ(pad("AB", 4), "AB  ");
  EXPECT_EQ(pad("ABCDEF", 4), "ABCD");
  // When the spare blanks cannot be shared equally, the odd one goes to the right.
  EXPECT_EQ(centre("3 APPT AM", 10), "3 APPT AM ");
  EXPECT_EQ(centre("12 APPT PM", 10), "12 APPT PM");
  EXPECT_EQ(formatNumber(512, 4), " 512");
  // A number too wide for its picture becomes asterisks; cutting digits off would show a wrong
  // number.
  EXPECT_EQ(formatNumber(123456, 4), "****");
}

}  // namespace
}  // namespace vek
