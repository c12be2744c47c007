// The recall date-range prompt: its window, the first-use defaults, the range
// kept between visits, and how two-digit years are read.
#include <gtest/gtest.h>

#include "frame/globals.h"
#include "runtime/base/date.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "support/screen_fixture.h"
#include "recalls/date_range.h"
#include "support/key_help_script.h"

namespace vek {
namespace {

// Drives LGR_DAT through a scripted terminal. Keys and checks are queued on term() first and play
// back while run() executes the prompt, so each script has to end with keys that close it. from()
// and to() read the two fields off the screen, while FROM_DATE and TO_DATE hold what the prompt
// stored and carry over from one run to the next. A field shown in attribute 0x70 is the one being
// edited.
class DateRangeTest : public ScreenFixture {
 protected:
  std::string from() const { return text(12, 42, 8); }
  std::string to() const { return text(13, 42, 8); }
};

TEST_F(DateRangeTest, FirstUseProposesSixToThreeMonthsAgo) {
  // The known background lets the checks below prove two things: that nothing outside the box and
  // its shadow on these rows is painted, and that the old contents return afterwards.
  scr().fill(Rect{1, 1, 25, 80}, 'x', 0x17);  // what the window goes over
  term().then([&] {
    EXPECT_EQ(from(), "12/30/89");
    EXPECT_EQ(to(), "04/01/90");
    EXPECT_TRUE(attrs(12, 42, 49, 0x70));  // being edited
    EXPECT_TRUE(attrs(13, 42, 49, 0x4F));
    EXPECT_EQ(text(10, 28, 26), "\xDA" + std::string(24, '\xC4') + "\xBF");
    EXPECT_EQ(text(15, 28, 26), "\xC0" + std::string(24, '\xC4') + "\xD9");
    EXPECT_EQ(ch(11, 28), 0xB3);
    EXPECT_EQ(ch(14, 53), 0xB3);
    EXPECT_TRUE(attrs(11, 29, 52, 0x47));
    EXPECT_EQ(text(12, 31, 10), "From Date:");
    EXPECT_EQ(text(13, 31, 10), "To Date  :");
    // The shadow lies one column right of and one row below the box, which covers rows 10 to 15
    // and columns 28 to 53. It therefore fills column 54 and row 16 from column 29.
    for (int r = 11; r <= 15; ++r) EXPECT_EQ(ch(r, 54), 0xB0);
    EXPECT_EQ(text(16, 29, 26), std::string(26, '\xB0'));
    EXPECT_TRUE(attrs(16, 29, 54, 0x07));
    EXPECT_EQ(text(24, 1, 80), pad(std::string(18, ' ') + "Set Patient's last appointment date range ...", 80));
    EXPECT_TRUE(attrs(24, 1, 80, 0x0E));
    EXPECT_EQ(text(8, 1, 80), std::string(80, 'x'));  // the screen shows around the box
    EXPECT_EQ(text(12, 1, 27), std::string(27, 'x'));
  });
  // The first Enter moves on to To, the second ends the prompt. Nothing is typed, so the proposed
  // dates themselves must be stored.
  term().key(kEnter).then([&] { EXPECT_TRUE(attrs(13, 42, 49, 0x70)); }).key(kEnter);
  run(LGR_DAT);
  EXPECT_EQ(FROM_DATE, dateOf(12, 30, 1989));
  EXPECT_EQ(TO_DATE, dateOf(4, 1, 1990));
  EXPECT_EQ(text(12, 31, 10), "xxxxxxxxxx");  // the window is gone
  EXPECT_EQ(text(24, 1, 80), std::string(80, 'x'));
}

TEST_F(DateRangeTest, TheRangeEnteredLastIsProposedNextTime) {
  term().type("060190").key(kEnter).type("010190").key(kEnter);  // From after To: accepted
  run(LGR_DAT);
  EXPECT_EQ(FROM_DATE, dateOf(6, 1, 1990));
  EXPECT_EQ(TO_DATE, dateOf(1, 1, 1990));
  term().then([&] {
    EXPECT_EQ(from(), "06/01/90");
    EXPECT_EQ(to(), "01/01/90");
  });
  // The second run needs its own two Enters, since the first script was used up.
  term().keys({kEnter, kEnter});
  run(LGR_DAT);
}

TEST_F(DateRangeTest, ClearingTheFromDateBringsTheDefaultsBack) {
  FROM_DATE = dateOf(2, 2, 1990);
  TO_DATE = dateOf(3, 3, 1990);
  // Six zeros are accepted as an empty date and stored as 0, while To keeps its value.
  term().type("000000").keys({kEnter, kEnter});
  run(LGR_DAT);
  EXPECT_EQ(FROM_DATE, 0);
  EXPECT_EQ(TO_DATE, dateOf(3, 3, 1990));
  // A zero From alone decides: both defaults return, although TO_DATE still holds 3/3/1990.
  term().then([&] {
    EXPECT_EQ(from(), "12/30/89");
    EXPECT_EQ(to(), "04/01/90");
  });
  term().keys({kEnter, kEnter});
  run(LGR_DAT);
}

TEST_F(DateRangeTest, KeysThatEndOrDoNotEndThePrompt) {
  // F10 does nothing; Up goes back to From; a refused date stays; F2 takes
  // the date being typed and ends the prompt.
  term().type("13").key(kEnter).then([&] { EXPECT_EQ(term().beeps, 1); });  // month 13 refused
  // Home takes the cursor to the start of the field, so the new date overwrites the refused "13".
  // FROM_DATE is already set when From is left, before the prompt ends.
  term().key(kHome).type("021590").key(kEnter).then([&] {
    EXPECT_EQ(FROM_DATE, dateOf(2, 15, 1990));
    EXPECT_TRUE(attrs(13, 42, 49, 0x70));
  });
  term().key(kF10).then([&] { EXPECT_TRUE(attrs(13, 42, 49, 0x70)); });
  term().key(kUp).then([&] { EXPECT_TRUE(attrs(12, 42, 49, 0x70)); });
  term().type("031590").key(kF2);
  run(LGR_DAT);
  EXPECT_EQ(FROM_DATE, dateOf(3, 15, 1990));
  // To was never typed in, yet F2 pressed in From stores its proposal as well.
  EXPECT_EQ(TO_DATE, dateOf(4, 1, 1990));
}

TEST_F(DateRangeTest, TwoDigitYearsAreReadAroundToday) {
  // The window reaches 20 years past today's year: in 1990, "10" is 2010 but "11" is 1911; in
  // 2026, "46" is 2046 but "47" is 1947.
  struct Case { int32_t today; const char* typed; int32_t date; };
  const Case cases[] = {
      {dateOf(7, 1, 1990), "123089", dateOf(12, 30, 1989)},
      {dateOf(7, 1, 1990), "040110", dateOf(4, 1, 2010)},
      {dateOf(7, 1, 1990), "040111", dateOf(4, 1, 1911)},
      {dateOf(7, 1, 2026), "040126", dateOf(4, 1, 2026)},
      {dateOf(7, 1, 2026), "123089", dateOf(12, 30, 1989)},
      {dateOf(7, 1, 2026), "010146", dateOf(1, 1, 2046)},
      {dateOf(7, 1, 2026), "010147", dateOf(1, 1, 1947)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    clock().setToday(c.today);
    // Without this, the range stored by the previous case would be carried into the next one.
    resetGlobals();
    term().type(c.typed).key(kEnter).then([&] { EXPECT_EQ(from(), formatMmDdYy(c.date)); }).key(kEnter);
    run(LGR_DAT);
    EXPECT_TRUE(term().scriptDone());
    // Only the stored value shows the century, as 1911 and 2011 look the same on screen.
    EXPECT_EQ(FROM_DATE, c.date);
  }
}

TEST_F(DateRangeTest, F1ListsThePromptsKeysAndTheDateBeingTypedStays) {
  term().type("0101");
  scriptKeyHelp(term(), "Recall date range",
                {kEnter, kDown, kTab, kF2, kUp, kShiftTab, kEsc, kLeft, kRight, kHome, kEnd, kBackspace, kDel});
  // "90" completes the "0101" typed before the help opened, giving 01/01/90; this works only if
  // both the text and the cursor position survive the help.
  term().type("90").key(kEnter).key(kEnter);
  run(LGR_DAT);
  EXPECT_EQ(FROM_DATE, dateOf(1, 1, 1990));
  EXPECT_EQ(TO_DATE, dateOf(4, 1, 1990));
}

}  // namespace
}  // namespace vek
