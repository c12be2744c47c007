// Two desks on one day: the three-way merge of slots and notes, and the daily
// sheet's save that takes in what another desk stored meanwhile, keeps the
// sheet open on a conflict and saves on the second F2.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "frame/globals.h"
#include "scheduler/daily_sheet.h"
#include "runtime/base/date.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "scheduler/day_merge.h"
#include "scheduler/scheduler_fixture.h"

namespace vek {
namespace {

DayCopy dayWith(std::initializer_list<std::pair<int, const char*>> slots, const std::string& notes = "") {
  DayCopy d;
  for (auto& slot : d.record.APPOINTMENT) slot.clear();
  for (auto& [i, text] : slots) d.record.APPOINTMENT[i - 1] = text;
  d.notes = notes;
  return d;
}

TEST(DayMergeTest, EachSlotComesFromTheDeskThatChangedIt) {
  struct Case {
    const char *loaded, *stored, *sheet, *merged;
    bool conflict;
  };
  const Case cases[] = {
      {"", "", "", "", false},
      {"", "", "MINE", "MINE", false},             // only this desk
      {"", "THEIRS", "", "THEIRS", false},         // only the other desk
      {"OLD", "", "OLD", "", false},               // the other desk freed it
      {"OLD", "OLD", "", "", false},               // this desk freed it
      {"", "SAME", "SAME", "SAME", false},         // both alike
      {"", "THEIRS", "MINE", "THEIRS", true},      // both, differently
      {"OLD", "", "MINE", "", true},               // freed there, changed here
  };
  DayCopy loaded = dayWith({}), stored = dayWith({}), sheet = dayWith({});
  for (int i = 0; i < 8; ++i) {
    loaded.record.APPOINTMENT[i] = cases[i].loaded;
    stored.record.APPOINTMENT[i] = cases[i].stored;
    sheet.record.APPOINTMENT[i] = cases[i].sheet;
  }
  DayMerge m = mergeDay(loaded, stored, sheet);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m.day.record.APPOINTMENT[i].text(), cases[i].merged) << "case " << i;
  EXPECT_EQ(m.conflicts, (std::vector<int>{7, 8}));
  EXPECT_FALSE(m.notesConflict);
}

TEST(DayMergeTest, NotesMergeAsOneValue) {
  DayCopy base = dayWith({}, "old");
  EXPECT_EQ(mergeDay(base, dayWith({}, "theirs"), dayWith({}, "old")).day.notes, "theirs");
  EXPECT_EQ(mergeDay(base, dayWith({}, "old"), dayWith({}, "mine")).day.notes, "mine");
  DayMerge both = mergeDay(base, dayWith({{1, "X"}}, "theirs"), dayWith({{1, "Y"}}, "mine"));
  EXPECT_TRUE(both.notesConflict);
  EXPECT_EQ(both.day.notes, "theirs");
}

TEST(DayMergeTest, TheNoticeNamesWhatConflictedAndTellsASecondConflictFromTheFirst) {
  struct Case {
    int slots;
    bool notes;
    int met;
    const char* notice;
  };
  const Case cases[] = {
      {1, false, 1, "1 slot was changed at another desk; check it and press F2 again"},
      {2, false, 1, "2 slots were changed at another desk; check them and press F2 again"},
      {0, true, 1, "The notes were changed at another desk; check them and press F2 again"},
      {1, true, 1, "1 slot and the notes were changed at another desk; check them, then F2 again"},
      {40, true, 1, "40 slots and the notes were changed at another desk; check them, then F2 again"},
      {1, false, 2, "again: 1 slot was changed at another desk; check it and press F2 again"},
      {0, true, 2, "again: the notes were changed at another desk; check them and press F2 again"},
      {1, true, 2, "again: 1 slot and the notes were changed at another desk; check them, F2 again"},
      {3, true, 2, "again: 3 slots and the notes were changed at another desk; check them"},
      {2, false, 3, "again (3): 2 slots were changed at another desk; check them and press F2 again"},
      {40, true, 12, "again (12): 40 slots and the notes were changed at another desk; check them"},
  };
  for (const Case& c : cases) {
    DayMerge m;
    for (int i = 1; i <= c.slots; ++i) m.conflicts.push_back(i);
    m.notesConflict = c.notes;
    EXPECT_EQ(conflictNotice(m, c.met), c.notice);
  }
  // Whatever conflicted, the notice fits the 78 columns of the message line.
  for (int n = 0; n <= 40; ++n)
    for (bool notes : {false, true})
      for (int met = 1; met <= 120; ++met) {
        if (n == 0 && !notes) continue;
        DayMerge m;
        for (int i = 1; i <= n; ++i) m.conflicts.push_back(i);
        m.notesConflict = notes;
        EXPECT_LE(conflictNotice(m, met).size(), 78u) << n << " " << notes << " " << met;
      }
}

// A Tuesday.
int32_t theDay() { return dateOf(7, 3, 1990); }

class TwoDesksTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    openAppointments();
  }
  void otherDeskChanges(const std::function<void(DailyRecord&, char* notes)>& change) {
    SchedulerFixture::otherDeskChanges(theDay(), change);
  }
  std::string slotText(int slot) const {
    return clip(text(3 + (slot - 1) % 20, slot <= 20 ? 7 : 48, 32));
  }
  std::string row24() const { return clip(text(24, 2, 79)); }
};

TEST_F(TwoDesksTest, ASaveKeepsWhatTheOtherDeskStoredMeanwhile) {
  storeDay(theDay(), {{5, "OLD"}}, 1, 0, "old notes");
  term().type("MINE").then([&] {
    otherDeskChanges([](DailyRecord& r, char* notes) {
      r.APPOINTMENT[1] = "THEIRS";
      r.APPOINTMENT[24] = "AFTERNOON";
      std::memcpy(notes, "their notes", 11);
      r.AM = 2;
      r.PM = 1;
    });
  });
  term().key(kF2);
  run([] { GET_APPT(theDay()); });
  std::vector<StoredDay> days = storedDays(theDay());
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].slot(1), "MINE");
  EXPECT_EQ(days[0].slot(2), "THEIRS");
  EXPECT_EQ(days[0].slot(5), "OLD");
  EXPECT_EQ(days[0].slot(25), "AFTERNOON");
  EXPECT_EQ(clip(days[0].notes), "their notes");
  EXPECT_EQ(days[0].record.AM, 3);  // recounted from the merged slots
  EXPECT_EQ(days[0].record.PM, 1);
  EXPECT_EQ(APP.AM, 3);  // the calendar reads the counts from the buffer
}

TEST_F(TwoDesksTest, AConflictKeepsTheSheetOpenAndTheSecondF2Saves) {
  storeDay(theDay(), {{3, "A"}}, 1, 0);
  term().key(kDown).key(kDown).keys({kDel}).type("X").then([&] {
    otherDeskChanges([](DailyRecord& r, char*) {
      r.APPOINTMENT[2] = "B";
      r.APPOINTMENT[3] = "C";
    });
  });
  term().key(kF2).then([&] {
    EXPECT_EQ(row24(), "1 slot was changed at another desk; check it and press F2 again");
    EXPECT_EQ(slotText(3), "B");  // as the other desk stored it
    EXPECT_EQ(slotText(4), "C");
    EXPECT_EQ(scr().cursor().row, 5);  // on the slot in conflict
    std::optional<StoredDay> day = storedDay(theDay());
    ASSERT_TRUE(day);
    EXPECT_EQ(day->slot(3), "B") << "nothing was written";
  });
  // The user puts their own text back and saves again.
  term().keys({kDel}).type("X").key(kF2);
  bool returned = false;
  run([&] {
    GET_APPT(theDay());
    returned = true;
  });
  EXPECT_TRUE(returned);
  std::optional<StoredDay> day = storedDay(theDay());
  ASSERT_TRUE(day);
  EXPECT_EQ(day->slot(3), "X");
  EXPECT_EQ(day->slot(4), "C");
  EXPECT_EQ(day->record.AM, 2);
}

// After a conflict the cursor is on the first slot in conflict, wherever it
// was at F2, and row 24 tells of the conflict until the next key, however
// long the desk takes to read it.
TEST_F(TwoDesksTest, AfterAConflictTheCursorIsOnTheFirstConflictAndRow24SaysSoUntilTheNextKey) {
  storeDay(theDay(), {}, 0, 0);
  // Slots 22, 25 and 38 changed here (the cursor left on 38), and 22 and 38
  // changed at the other desk meanwhile: slot 22 is the first conflict.
  int at = 1;
  for (int slot : {22, 25, 38}) {
    for (; at < slot; ++at) term().key(kDown);
    term().type("MINE" + std::to_string(slot));
  }
  term().then([&] {
    otherDeskChanges([](DailyRecord& r, char*) {
      r.APPOINTMENT[21] = "THEIRS22";
      r.APPOINTMENT[37] = "THEIRS38";
      r.PM = 2;
    });
  });
  const auto conflictShown = [&] { return row24().find("changed at another desk") != std::string::npos; };
  term().key(kF2).then([&] {
    EXPECT_TRUE(conflictShown()) << row24();
    EXPECT_EQ(scr().cursor().row, 4);  // slot 22: the right half's second row
    EXPECT_EQ(scr().cursor().col, 48);
  });
  term().timeout().timeout().then([&] { EXPECT_TRUE(conflictShown()) << "gone before the next key: " << row24(); });
  term().key(kEsc);
  run([] { GET_APPT(theDay()); });
}

TEST_F(TwoDesksTest, EscAfterAConflictLeavesTheDayAsTheOtherDeskStoredIt) {
  storeDay(theDay(), {}, 0, 0, "old");
  term().key(kF5).keys({kDel, kDel, kDel}).type("mine").key(kF2).then([&] {
    otherDeskChanges([](DailyRecord& r, char* notes) {
      std::memcpy(notes, "new", 3);
      r.APPOINTMENT[0] = "THEIRS";
      r.AM = 1;
    });
  });
  term().key(kF2).then([&] {
    EXPECT_EQ(row24(), "The notes were changed at another desk; check them and press F2 again");
  });
  term().key(kEsc);
  run([] { GET_APPT(theDay()); });
  EXPECT_EQ(APP.AM, 1);
  EXPECT_EQ(APP.APPOINTMENT[0].text(), "THEIRS");
  EXPECT_EQ(std::string(APP_COMMENTS, 3), "new");
  std::optional<StoredDay> day = storedDay(theDay());
  ASSERT_TRUE(day);
  EXPECT_EQ(day->notes.substr(0, 3), "new");
}

}  // namespace
}  // namespace vek
