// The month calendar against the scripted terminal: the screen, the placing of
// the days, paging by month and year, the highlight, the counts of each day,
// and the daily sheet opened from it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/procedure_map.h"
#include "scheduler/calendar.h"
#include "runtime/base/date.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "runtime/sqlite/sqlite_store.h"
#include "scheduler/scheduler_fixture.h"
#include "support/forwarding_store.h"
#include "support/key_help_script.h"

namespace vek {
namespace {

int cellRow(int cell) { return 2 + 4 * ((cell - 1) / 7); }
int cellCol(int cell) { return 4 + 11 * ((cell - 1) % 7); }

class CalendarTest : public SchedulerFixture {
 protected:
  std::string dayIn(int cell) const { return text(cellRow(cell), cellCol(cell) + 4, 2); }
  std::string amIn(int cell) const { return text(cellRow(cell) + 1, cellCol(cell), 10); }
  std::string pmIn(int cell) const { return text(cellRow(cell) + 2, cellCol(cell), 10); }
  std::string title() const {
    std::string t;
    for (int row = 6; row <= 19; ++row) t.push_back(static_cast<char>(ch(row, 2)));
    return t;
  }
  bool highlighted(int cell) const {
    for (int r = 0; r < 3; ++r)
      if (!attrs(cellRow(cell) + r, cellCol(cell), cellCol(cell) + 9, 0x0F)) return false;
    return true;
  }
  int highlightedCell() const {
    int found = 0;
    for (int cell = 1; cell <= 42; ++cell)
      if (attr(cellRow(cell), cellCol(cell)) == 0x0F) {
        EXPECT_EQ(found, 0) << "two cells highlighted";
        found = cell;
      }
    return found;
  }
  // The days of the month as the grid shows them: "" for an empty cell.
  std::vector<std::string> days() const {
    std::vector<std::string> d;
    for (int cell = 1; cell <= 42; ++cell) {
      std::string day = dayIn(cell);
      d.push_back(day[0] == ' ' ? clip(day.substr(1)) : day);
    }
    return d;
  }
  void expectMonth(int firstCell, int count) const {
    std::vector<std::string> d = days();
    for (int cell = 1; cell <= 42; ++cell) {
      int day = cell - firstCell + 1;
      std::string want = day >= 1 && day <= count ? std::to_string(day) : "";
      EXPECT_EQ(d[cell - 1], want) << "cell " << cell;
    }
  }
};

TEST_F(CalendarTest, DrawsTheScreenTableWithTodayHighlighted) {
  term().then([&] {
    // Side bar with the title written downwards.
    EXPECT_EQ(title(), "JULY 1990     ");
    for (int row = 1; row <= 24; ++row) {
      EXPECT_EQ(attr(row, 1), 0x1F);
      EXPECT_EQ(attr(row, 2), 0x1F);
    }
    EXPECT_TRUE(attrs(1, 3, 80, 0x1F));
    const std::pair<int, const char*> headings[] = {{6, "Sunday"},    {17, "Monday"},  {27, "Tuesday"},
                                                    {38, "Wednesday"}, {49, "Thursday"}, {61, "Friday"},
                                                    {71, "Saturday"}};
    for (auto [col, name] : headings) EXPECT_EQ(text(1, col, static_cast<int>(strlen(name))), name);
    // Grid bars and rules.
    for (int row = 2; row <= 24; ++row) {
      bool rule = row == 5 || row == 9 || row == 13 || row == 17 || row == 21;
      for (int col : {3, 14, 25, 36, 47, 58, 69, 80}) {
        EXPECT_EQ(ch(row, col), 0xDB) << row << "," << col;
        EXPECT_EQ(attr(row, col), 0x71);
      }
      if (rule) {
        EXPECT_EQ(text(row, 4, 10), std::string(10, '\xDC'));
        EXPECT_TRUE(attrs(row, 3, 80, 0x71));
      }
    }
    // Day numbers right-aligned in their two positions; July 1990 begins on a Sunday.
    EXPECT_EQ(dayIn(1), " 1");
    EXPECT_EQ(dayIn(10), "10");
    expectMonth(1, 31);
    EXPECT_TRUE(highlighted(1));
    EXPECT_EQ(highlightedCell(), 1);
    EXPECT_TRUE(attrs(6, 4, 13, 0x70));
    // The key legend on row 25.
    EXPECT_EQ(text(25, 20, 44), "\x18, \x1A, \x19, \x1B, PgUp, PgDn, Ctrl-PgUp, Ctrl-PgDn");
    for (int col : {20, 23, 26, 29, 32, 38, 44, 49, 55, 60}) EXPECT_EQ(attr(25, col), 0x70) << col;
    for (int col : {21, 24, 27, 30, 36, 42, 48, 53, 59}) EXPECT_EQ(attr(25, col), 0x0E) << col;
    EXPECT_TRUE(attrs(25, 1, 19, 0x03));
    EXPECT_TRUE(attrs(25, 64, 80, 0x03));
    EXPECT_FALSE(scr().cursor().visible);
  });
  run(SHOW_CAL);
}

struct MonthCase {
  int month, year;
  int firstCell;  // the cell of day 1
  int days;
  const char* title;
};

class MonthLayoutTest : public CalendarTest, public ::testing::WithParamInterface<MonthCase> {};

TEST_P(MonthLayoutTest, PlacesEveryDayInItsCell) {
  const MonthCase& c = GetParam();
  clock().setToday(dateOf(c.month, 1, c.year));
  term().then([&] {
    EXPECT_EQ(title(), pad(c.title, 14));
    expectMonth(c.firstCell, c.days);
  });
  run(SHOW_CAL);
}

INSTANTIATE_TEST_SUITE_P(
    Months, MonthLayoutTest,
    ::testing::Values(MonthCase{2, 2015, 1, 28, "FEBRUARY 2015"},   // Sunday start: weeks 5 and 6 empty
                      MonthCase{8, 2015, 7, 31, "AUGUST 2015"},     // Saturday start: day 31 in cell 37
                      MonthCase{2, 1992, 7, 29, "FEBRUARY 1992"},   // leap year
                      MonthCase{2, 1900, 5, 28, "FEBRUARY 1900"},   // century, not leap
                      MonthCase{2, 2000, 3, 29, "FEBRUARY 2000"},   // every 400 years, leap
                      MonthCase{9, 2026, 3, 30, "SEPTEMBER 2026"}));  // the longest title

TEST_F(CalendarTest, PagesByMonthAndYearAcrossTheYearEnd) {
  clock().setToday(dateOf(12, 15, 1991));
  term().key(kPgDn).then([&] { EXPECT_EQ(title(), pad("JANUARY 1992", 14)); expectMonth(4, 31); });
  term().key(kPgUp).then([&] { EXPECT_EQ(title(), pad("DECEMBER 1991", 14)); expectMonth(1, 31); });
  term().key(kPgUp).key(kPgUp).key(kPgUp).key(kPgUp).key(kPgUp).key(kPgUp).key(kPgUp).key(kPgUp).key(kPgUp)
      .key(kPgUp).key(kPgUp).then([&] { EXPECT_EQ(title(), pad("JANUARY 1991", 14)); });
  term().key(kPgUp).then([&] { EXPECT_EQ(title(), pad("DECEMBER 1990", 14)); });
  term().key(kCtrlPgDn).key(kCtrlPgDn).key(kPgDn).key(kPgDn).then([&] {
    EXPECT_EQ(title(), pad("FEBRUARY 1993", 14));
  });
  term().key(kCtrlPgUp).then([&] { EXPECT_EQ(title(), pad("FEBRUARY 1992", 14)); expectMonth(7, 29); });
  term().key(kCtrlPgUp).then([&] { EXPECT_EQ(title(), pad("FEBRUARY 1991", 14)); expectMonth(6, 28); });
  term().key(kCtrlHome).then([&] {
    EXPECT_EQ(title(), pad("DECEMBER 1991", 14));
    EXPECT_EQ(highlightedCell(), 15);  // the 15th, a Sunday
  });
  run(SHOW_CAL);
}

TEST_F(CalendarTest, TheHighlightKeepsItsGridPlaceFromMonthToMonth) {
  // 1 July 1990 is in cell 1; move to cell 37 (week 6, Sunday)...
  term().keys({kDown, kDown, kDown, kDown, kDown}).then([&] { EXPECT_EQ(highlightedCell(), 36); });
  term().key(kRight).then([&] { EXPECT_EQ(highlightedCell(), 37); });
  // ... which August 1990 leaves empty: the highlight stays there.
  term().key(kPgDn).then([&] {
    EXPECT_EQ(title(), pad("AUGUST 1990", 14));
    EXPECT_EQ(dayIn(37), "  ");
    EXPECT_EQ(highlightedCell(), 37);
    EXPECT_TRUE(highlighted(37));
  });
  term().key(kCtrlHome).then([&] { EXPECT_EQ(highlightedCell(), 1); });
  run(SHOW_CAL);
}

TEST_F(CalendarTest, ArrowsStopAtTheEdgesAndRunOnBetweenWeeks) {
  struct Step {
    int key;
    int cell;
  };
  const Step steps[] = {
      {kUp, 1},     {kLeft, 1},    // top-left corner: nowhere to go
      {kRight, 2},  {kDown, 9},  {kLeft, 8}, {kLeft, 7},  // Sunday back to the Saturday before
      {kRight, 8},  {kDown, 15}, {kDown, 22}, {kDown, 29}, {kDown, 36}, {kDown, 36},
      {kRight, 37}, {kRight, 38}, {kRight, 39}, {kRight, 40}, {kRight, 41}, {kRight, 42}, {kRight, 42},
      {kUp, 35},    {kRight, 36},  // Saturday on to the next Sunday
  };
  for (const Step& s : steps) term().key(s.key).then([&, s] { EXPECT_EQ(highlightedCell(), s.cell); });
  run(SHOW_CAL);
}

TEST_F(CalendarTest, ShowsTheStoredCountsCentred) {
  storeDay(dateOf(7, 3, 1990), {}, 3, 12);
  storeDay(dateOf(7, 4, 1990), {}, 40, 0);
  storeDay(dateOf(7, 5, 1990), {}, 0, 0);  // a record with no bookings shows as none
  storeDay(dateOf(8, 3, 1990), {}, 7, 7);  // another month
  term().then([&] {
    EXPECT_EQ(amIn(3), "3 APPT AM ");
    EXPECT_EQ(pmIn(3), "12 APPT PM");
    EXPECT_EQ(amIn(4), "40 APPT AM");
    EXPECT_EQ(pmIn(4), std::string(10, ' '));
    EXPECT_EQ(amIn(5), std::string(10, ' '));
    EXPECT_EQ(pmIn(5), std::string(10, ' '));
    EXPECT_EQ(amIn(6), std::string(10, ' '));
    EXPECT_TRUE(attrs(cellRow(3) + 1, cellCol(3), cellCol(3) + 9, 0x70));
  });
  term().key(kPgDn).then([&] {
    EXPECT_EQ(amIn(6), "7 APPT AM ");  // 3 August 1990 is a Friday
    EXPECT_EQ(amIn(3), std::string(10, ' '));
  });
  term().key(kPgUp).then([&] { EXPECT_EQ(amIn(6), std::string(10, ' ')); });
  run(SHOW_CAL);
}

TEST_F(CalendarTest, EnterOpensTheSheetOfTheDayAndShowsItsNewCounts) {
  storeDay(dateOf(7, 3, 1990), {}, 5, 5);
  std::vector<int64_t> dates;
  ProcedureMap::get().replace("GET_APPT", [&](const Args& a) {
    dates.push_back(std::get<int64_t>(a.at(0)));
    APP.AM = 3;
    APP.PM = 12;
    return Value{};
  });
  term().keys({kRight, kRight, kEnter}).then([&] {
    EXPECT_EQ(amIn(3), "3 APPT AM ");
    EXPECT_EQ(pmIn(3), "12 APPT PM");
    EXPECT_TRUE(highlighted(3));  // the texts keep the highlight
    EXPECT_EQ(amIn(4), std::string(10, ' '));
  });
  // A cell outside the month has no day to open.
  term().keys({kDown, kDown, kDown, kDown, kDown, kRight, kEnter}).then([&] { EXPECT_EQ(dates.size(), 1u); });
  run(SHOW_CAL);
  ASSERT_EQ(dates.size(), 1u);
  EXPECT_EQ(dates[0], dateOf(7, 3, 1990));
}

// The SQLite files with the day reads of APPOINTS.DAT counted.
class CountingStore : public ForwardingStore {
 public:
  static inline int dayReads = 0;
  CountingStore() : ForwardingStore(std::make_unique<SqliteStore>(currentEnv())) {}
  Status findEqual(int key, const KeyValue& value, StoredRecord* out) override {
    if (layout() && layout()->fileName == "APPOINTS.DAT") ++dayReads;
    return ForwardingStore::findEqual(key, value, out);
  }
};

TEST_F(CalendarTest, ShowsAnotherDesksSaveWhileItWaitsAndReadsNothingWhenNothingChanged) {
  rt().env().setStoreFactory([] { return std::make_unique<CountingStore>(); });
  rt().setIdle([] {}, 1);
  storeDay(dateOf(7, 3, 1990), {}, 1, 0);
  CountingStore::dayReads = 0;
  auto idleTicks = [&](int seconds) {
    for (int i = 0; i < seconds; ++i) term().then([&] { clock().advanceMs(1000); }).timeout();
  };
  term().keys({kRight, kRight, kRight}).then([&] {
    EXPECT_EQ(CountingStore::dayReads, 31);  // the month, once
    EXPECT_EQ(highlightedCell(), 4);
  });
  idleTicks(6);
  term().then([&] {
    EXPECT_EQ(CountingStore::dayReads, 31) << "nothing changed: nothing read again";
    storeDay(dateOf(7, 10, 1990), {}, 4, 2);  // another desk saves a day of the month
  });
  idleTicks(1);
  term().then([&] { EXPECT_EQ(amIn(10), std::string(10, ' ')) << "not before its two seconds"; });
  idleTicks(1);
  term().then([&] {
    EXPECT_EQ(amIn(10), "4 APPT AM ");
    EXPECT_EQ(pmIn(10), "2 APPT PM ");
    EXPECT_EQ(amIn(3), "1 APPT AM ");
    EXPECT_EQ(CountingStore::dayReads, 62);
    EXPECT_EQ(highlightedCell(), 4);  // the highlight stays where it was
    EXPECT_TRUE(highlighted(4));
    EXPECT_TRUE(attrs(cellRow(10) + 1, cellCol(10), cellCol(10) + 9, 0x70));
    EXPECT_FALSE(scr().cursor().visible);
  });
  idleTicks(4);
  term().then([&] { EXPECT_EQ(CountingStore::dayReads, 62); });
  // Another month while the sheet of a day is open: seen when the calendar waits again.
  ProcedureMap::get().replace("GET_APPT", [&](const Args&) {
    storeDay(dateOf(7, 11, 1990), {}, 0, 5);
    APP.AM = 0;
    APP.PM = 0;
    return Value{};
  });
  term().key(kEnter);
  idleTicks(2);
  term().then([&] { EXPECT_EQ(pmIn(11), "5 APPT PM "); });
  // The counts read again are those of the month shown: 8 August 1990 is in cell 11.
  term().key(kPgDn).then([&] { storeDay(dateOf(8, 8, 1990), {}, 3, 0); });
  idleTicks(2);
  term().then([&] {
    EXPECT_EQ(amIn(11), "3 APPT AM ");
    EXPECT_EQ(pmIn(11), std::string(10, ' '));
  });
  run(SHOW_CAL);
  rt().env().setStoreFactory(nullptr);
}

// The SQLite files behind a store whose change stamp cannot be had while
// `away` holds, as a database server out of reach; the looks are counted.
class UnansweringStore : public ForwardingStore {
 public:
  static inline bool away = false;
  static inline int looks = 0;
  UnansweringStore() : ForwardingStore(std::make_unique<SqliteStore>(currentEnv())) {}
  Status changeStamp(int64_t* stamp) override {
    ++looks;
    if (away) return Status{kErrIo, "APPOINTS.DAT: the database server at db1 cannot be reached."};
    return ForwardingStore::changeStamp(stamp);
  }
};

TEST_F(CalendarTest, AStoreThatCannotAnswerIsAskedAgainOnlyAfterAWhileAndNothingIsSaid) {
  rt().env().setStoreFactory([] { return std::make_unique<UnansweringStore>(); });
  rt().setIdle([] {}, 1);
  storeDay(dateOf(7, 3, 1990), {}, 1, 0);
  UnansweringStore::away = true;
  UnansweringStore::looks = 0;
  auto idleTicks = [&](int seconds) {
    for (int i = 0; i < seconds; ++i) term().then([&] { clock().advanceMs(1000); }).timeout();
  };
  idleTicks(2);
  term().then([&] {
    EXPECT_EQ(UnansweringStore::looks, 2);  // at the start, and the first look
    EXPECT_EQ(amIn(3), "1 APPT AM ");      // the counts shown stay
    EXPECT_EQ(term().beeps, 0);
    UnansweringStore::away = false;
  });
  idleTicks(29);
  term().then([&] { EXPECT_EQ(UnansweringStore::looks, 2); });
  idleTicks(1);
  term().then([&] { EXPECT_EQ(UnansweringStore::looks, 3); });
  idleTicks(2);
  term().then([&] { EXPECT_EQ(UnansweringStore::looks, 4); });  // back to every two seconds
  run(SHOW_CAL);
  rt().env().setStoreFactory(nullptr);
  UnansweringStore::away = false;
}

TEST_F(CalendarTest, MakesAMissingFileAndClosesItOnEsc) {
  std::filesystem::remove(dataDir() + "/APPOINTS.DAT");
  term().then([&] { EXPECT_TRUE(APPOINTS_DAT.isOpen()); }).key(kEsc);
  bool returned = false;
  run([&] {
    SHOW_CAL();
    returned = true;
  });
  EXPECT_TRUE(returned);
  EXPECT_FALSE(APPOINTS_DAT.isOpen());
  EXPECT_EQ(APPOINTS_DAT.open(), kErrNone);
}

TEST_F(CalendarTest, F1ListsTheCalendarsKeysAndPagingStillWorks) {
  scriptKeyHelp(term(), "Month calendar",
                {kUp, kDown, kLeft, kRight, kPgUp, kPgDn, kCtrlPgUp, kCtrlPgDn, kCtrlHome, kEnter, kEsc}, kF1,
                {"Ctrl-Home back to today", "Enter opens the sheet", "Esc back to the main menu"});
  term().key(kPgDn).then([&] { EXPECT_EQ(title(), "AUGUST 1990   "); });
  term().key(kEsc);
  run(SHOW_CAL);
}

}  // namespace
}  // namespace vek
