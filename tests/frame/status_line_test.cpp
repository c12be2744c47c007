// The status line on row 25 and the day names behind it.
#include <gtest/gtest.h>

#include <string>

#include "frame/procedure_map.h"
#include "frame/status_line.h"
#include "runtime/base/date.h"
#include "runtime/base/keys.h"
#include "support/screen_fixture.h"
#include "frame/main_menu.h"

namespace vek {
namespace {

// Sets the clock and the free memory, draws the status line with SHOW_TIME or through the waiting
// main menu, and reads row 25 back from the screen. Each fixture test starts from a row of dots in
// one colour, so a column the status line should leave alone shows up if it is written. DAYOFWK is
// tested apart, by name and directly, without a screen.
class StatusLineTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    freeBytes = 512345;
    // The lambda reads freeBytes at each call, so a test changes the field and the next SHOW_TIME
    // shows the new figure.
    rt().env().setFreeMemory([this] { return freeBytes; });
    // Row 25 as the menus leave it, with a marker in every column the status
    // line does not own.
    scr().fill(Rect{25, 1, 1, 80}, '.', 0x03);
  }
  int64_t freeBytes;
};

TEST_F(StatusLineTest, ShowsDayDateFreeMemoryAndTimeInTheRowsColours) {
  clock().setToday(dateOf(7, 1, 1990));  // a Sunday
  clock().setTime(timeOf(9, 5, 7));
  scr().paint(Rect{25, 72, 1, 8}, 0x1E);  // a screen that coloured the time differently
  SHOW_TIME();
  // The date takes columns 2 to 16, the dots 17 to 64, the memory 65 to 69 and the time 72 to 79;
  // columns 1, 70, 71 and 80 keep their marker.
  EXPECT_EQ(text(25, 1, 80),
            ".Sun Jul  1,1990" + std::string(48, '.') + " 512k.. 9:05:07.");
  EXPECT_TRUE(attrs(25, 1, 71, 0x03));
  EXPECT_TRUE(attrs(25, 72, 79, 0x1E));
}

TEST_F(StatusLineTest, FreeMemoryIsInThousandsOfBytesInFourPositions) {
  struct Case { int64_t bytes; const char* shown; };
  // The unit is 1000 bytes and the rest is dropped: 999 gives 0k, 1000 gives 1k. 10000000 would
  // need five digits, so it stops at 9999k.
  const Case cases[] = {
      {512345, " 512k"}, {999, "   0k"}, {1000, "   1k"}, {0, "   0k"},
      {9999999, "9999k"}, {10000000, "9999k"}, {int64_t{64} << 30, "9999k"},
  };
  for (const Case& c : cases) {
    freeBytes = c.bytes;
    SHOW_TIME();
    EXPECT_EQ(text(25, 65, 5), c.shown) << c.bytes;
  }
}

TEST_F(StatusLineTest, TheHourHasABlankForItsLeadingZero) {
  struct Case { int32_t time; const char* shown; };
  const Case cases[] = {
      {timeOf(9, 5, 7), " 9:05:07"}, {timeOf(21, 5, 7), "21:05:07"},
      {timeOf(0, 0, 0), " 0:00:00"}, {timeOf(23, 59, 59), "23:59:59"},
  };
  for (const Case& c : cases) {
    clock().setTime(c.time);
    SHOW_TIME();
    EXPECT_EQ(text(25, 72, 8), c.shown);
  }
}

TEST_F(StatusLineTest, TheDateIsElevenCharactersWithABlankForALeadingZeroOfTheDay) {
  clock().setToday(dateOf(12, 25, 2026));
  SHOW_TIME();
  EXPECT_EQ(text(25, 2, 15), "Fri Dec 25,2026");
  clock().setToday(dateOf(2, 9, 2027));
  SHOW_TIME();
  EXPECT_EQ(text(25, 2, 15), "Tue Feb  9,2027");
}

TEST_F(StatusLineTest, TheMainMenuKeepsItCurrentWhileItWaits) {
  term().then([&] { EXPECT_EQ(text(25, 72, 8), " 9:05:07"); });
  term().then([&] {
    clock().setTime(timeOf(9, 5, 8));
    clock().advanceMs(1000);
  });
  // The wait runs out without a key, and the menu must then have redrawn the time.
  term().timeout().then([&] {
    EXPECT_EQ(text(25, 72, 8), " 9:05:08");
    EXPECT_EQ(text(25, 2, 15), "Sun Jul  1,1990");
    EXPECT_TRUE(attrs(25, 1, 80, 0x03));
  });
  run(MAIN);
}

TEST(DayOfWeekTest, NamesTheDayOfADayNumber) {
  const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  for (int64_t day = 0; day < 14; ++day) {
    // 70000 is a multiple of 7, so day 70003 is a Wed just as day 3 is.
    Value v = call("DAYOFWK", {int64_t{0}, int64_t{day + 7 * 10000}});
    ASSERT_TRUE(std::holds_alternative<std::string>(v));
    EXPECT_EQ(std::get<std::string>(v), std::string(names[day % 7]) + "       ") << day;
  }
  EXPECT_EQ(DAYOFWK(0, 0), "Sun       ");
  EXPECT_EQ(DAYOFWK(9, 6), "Sat       ");  // the first parameter does not count
  EXPECT_EQ(DAYOFWK(0, dateOf(7, 4, 1990)), "Wed       ");
}

}  // namespace
}  // namespace vek
