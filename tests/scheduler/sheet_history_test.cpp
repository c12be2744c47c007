// The daily sheet and the book's history: F2 adds an entry for each slot and
// for the notes it changed, with the desk and the moment of the save; a save
// that changes nothing, Esc, and a first F2 that meets a conflict add none;
// the second F2 adds what it changed over the other desk's day.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "data/day_history.h"
#include "frame/globals.h"
#include "runtime/base/date.h"
#include "runtime/base/keys.h"
#include "scheduler/daily_sheet.h"
#include "scheduler/scheduler_fixture.h"

namespace vek {
namespace {

int32_t theDay() { return dateOf(7, 3, 1990); }

// desk, slot, before, after
using Entry = std::tuple<std::string, int, std::string, std::string>;

class SheetHistoryTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    openAppointments();
    clock().setToday(dateOf(7, 1, 1990));
    clock().setTime(timeOf(10, 15, 30));
  }
  std::vector<Entry> entries() {
    std::vector<Entry> out;
    for (const HistoryEntry& e : storedHistory(theDay())) out.emplace_back(e.desk, e.slot, e.before, e.after);
    return out;
  }
  void openSheet() {
    run([] { GET_APPT(theDay()); });
  }
};

TEST_F(SheetHistoryTest, F2AddsAnEntryForEachSlotAndTheNotesItChanged) {
  storeDay(theDay(), {{5, "OLD NAME"}, {6, "KEPT"}}, 2, 0);
  term().key(kDown).type("SMITH BARBARA");                                    // slot 2
  term().key(kDown).key(kDown).key(kDown);                                    // slot 5 freed
  for (int i = 0; i < 8; ++i) term().key(kDel);
  term().key(kF5).type("Call the lab").key(kF2);
  term().key(kF2);
  openSheet();
  EXPECT_EQ(entries(), (std::vector<Entry>{{"FRONT-1", 2, "", "SMITH BARBARA"},
                                           {"FRONT-1", 5, "OLD NAME", ""},
                                           {"FRONT-1", kNotesEntry, "", "Call the lab"}}));
  std::vector<HistoryEntry> kept = storedHistory(theDay());
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].slotTime, timeOf(8, 15));
  EXPECT_EQ(kept[1].slotTime, timeOf(9, 0));
  EXPECT_EQ(kept[2].slotTime, 0);
  for (const HistoryEntry& e : kept) {
    EXPECT_EQ(e.savedAt.date, dateOf(7, 1, 1990));
    EXPECT_EQ(e.savedAt.time, timeOf(10, 15, 30));
  }
}

TEST_F(SheetHistoryTest, ASaveThatChangesNothingAndEscAddNone) {
  storeDay(theDay(), {{1, "SMITH"}}, 1, 0);
  term().key(kF2);
  openSheet();
  term().type("TYPED").key(kEsc);
  openSheet();
  EXPECT_TRUE(entries().empty());
  term().key(kF2);  // a day never saved, saved blank
  run([] { GET_APPT(theDay() + 1); });
  EXPECT_TRUE(storedHistory(theDay() + 1).empty());
}

TEST_F(SheetHistoryTest, AConflictingFirstF2AddsNoneAndTheSecondAddsWhatItChanged) {
  storeDay(theDay(), {{3, "A"}}, 1, 0);
  term().key(kDown).key(kDown).keys({kDel}).type("X").then([&] {
    otherDeskSaves(theDay(), "FRONT-2", [](DayCopy& d) {
      d.record.APPOINTMENT[2] = "B";
      d.record.APPOINTMENT[3] = "C";
    });
  });
  term().key(kF2).then([&] {
    EXPECT_EQ(entries(), (std::vector<Entry>{{"FRONT-2", 3, "A", "B"}, {"FRONT-2", 4, "", "C"}}))
        << "the first F2 met a conflict and wrote nothing";
  });
  term().keys({kDel}).type("X").key(kF2);
  openSheet();
  EXPECT_EQ(entries(),
            (std::vector<Entry>{{"FRONT-2", 3, "A", "B"}, {"FRONT-2", 4, "", "C"}, {"FRONT-1", 3, "B", "X"}}));
}

}  // namespace
}  // namespace vek
