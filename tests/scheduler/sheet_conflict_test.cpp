// The daily sheet after a save met another desk's changes, against the
// scripted terminal: every slot in conflict marked, this desk's text on row
// 23 with F7 to take it back (and the other desk's once it is), a slot the
// other desk cleared, the notes named, marked and both kept for the notes
// editor, a second conflict told from the first, and the next F2 that shows
// an own text it would drop before it saves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/globals.h"
#include "runtime/base/date.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "scheduler/daily_sheet.h"
#include "scheduler/scheduler_fixture.h"

namespace vek {
namespace {

// A Tuesday.
int32_t theDay() { return dateOf(7, 3, 1990); }

constexpr uint8_t kPanel = 0x30, kEditing = 0x07, kMarked = 0x5F, kMarkedEditing = 0x0D;

class SheetConflictTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    openAppointments();
  }
  int slotRow(int slot) const { return 3 + (slot - 1) % 20; }
  int slotCol(int slot) const { return slot <= 20 ? 7 : 48; }
  std::string slotText(int slot) const { return clip(text(slotRow(slot), slotCol(slot), 32)); }
  uint8_t slotColour(int slot) const {
    uint8_t a = attr(slotRow(slot), slotCol(slot));
    return attrs(slotRow(slot), slotCol(slot), slotCol(slot) + 31, a) ? a : 0xFF;  // 0xFF: mixed
  }
  std::string row23() const { return clip(text(23, 2, 64)); }
  std::string row23Key() const { return clip(text(23, 67, 14)); }
  std::string row23Whole() const { return clip(text(23, 2, 79)); }
  std::string row24() const { return clip(text(24, 2, 79)); }
  bool row23IsTheRule() const {
    std::string rule(80, '\xCD');
    rule[39] = '\xCF';
    return text(23, 1, 80) == rule && attrs(23, 1, 80, 0x07);
  }
  // Replaces the text of the slot under the cursor.
  void retype(const std::string& t) {
    term().key(kHome);
    for (int i = 0; i < 32; ++i) term().key(kDel);
    term().type(t);
  }
  void theyChange(std::initializer_list<std::pair<int, const char*>> slots, const char* notes = nullptr) {
    std::vector<std::pair<int, std::string>> s(slots.begin(), slots.end());
    std::string n = notes ? notes : "";
    bool withNotes = notes != nullptr;
    term().then([this, s, n, withNotes] {
      otherDeskChanges(theDay(), [&](DailyRecord& r, char* memo) {
        for (const auto& [slot, t] : s) r.APPOINTMENT[slot - 1] = t;
        if (withNotes) {
          std::memset(memo, ' ', kAppCommentsSize);
          std::memcpy(memo, n.data(), n.size());
        }
      });
    });
  }
  // Runs the sheet and says whether it returned (the day saved or left).
  bool sheetReturns() {
    bool returned = false;
    run([&] {
      GET_APPT(theDay());
      returned = true;
    });
    return returned;
  }
};

TEST_F(SheetConflictTest, EverySlotInConflictIsMarkedAndRow23ShowsThisDesksText) {
  storeDay(theDay(), {{3, "A"}, {4, "B"}}, 9, 0);
  term().keys({kDown, kDown});
  retype("MINE3");
  term().key(kDown);
  retype("MINE4");
  term().keys({kDown, kDown});
  retype("SIX");
  theyChange({{3, "THEIRS3"}, {4, ""}, {7, "SEVEN"}});
  term().key(kF2).then([&] {
    EXPECT_EQ(row24(), "2 slots were changed at another desk; check them and press F2 again");
    EXPECT_EQ(term().beeps, 1);
    EXPECT_EQ(slotText(3), "THEIRS3");  // the other desk's text stays in the slot
    EXPECT_EQ(slotText(4), "");
    EXPECT_EQ(slotText(6), "SIX");    // this desk's own change, merged
    EXPECT_EQ(slotText(7), "SEVEN");  // the other desk's, merged
    EXPECT_EQ(scr().cursor().row, slotRow(3));
    EXPECT_EQ(slotColour(3), kMarkedEditing);
    EXPECT_EQ(slotColour(4), kMarked);
    for (int slot : {1, 2, 5, 6, 7, 21, 40}) EXPECT_EQ(slotColour(slot), kPanel) << slot;
    EXPECT_EQ(row23(), "yours: MINE3");
    EXPECT_EQ(text(23, 67, 2), "F7");
    EXPECT_EQ(attr(23, 67), 0x70);
    EXPECT_EQ(row23Key(), "F7 Take Yours");
    EXPECT_EQ(storedDay(theDay())->record.AM, 9) << "nothing was written";
  });
  term().key(kDown).then([&] {
    EXPECT_EQ(row23(), "cleared at another desk; yours: MINE4");
    EXPECT_EQ(slotColour(3), kMarked);
    EXPECT_EQ(slotColour(4), kMarkedEditing);
    EXPECT_EQ(text(24, 1, 2), "F2");  // the notice gave way to the legend
    EXPECT_EQ(attr(24, 69), 0x0F);
  });
  term().key(kDown).then([&] {
    EXPECT_TRUE(row23IsTheRule()) << text(23, 1, 80);
    EXPECT_EQ(slotColour(5), kEditing);
  });
  term().key(kUp).then([&] { EXPECT_EQ(row23(), "cleared at another desk; yours: MINE4"); });
  term().key(kEsc);
  EXPECT_TRUE(sheetReturns());
}

TEST_F(SheetConflictTest, F7TakesThisDesksTextBackAndTheNextF2SavesIt) {
  storeDay(theDay(), {{3, "A"}}, 1, 0);
  term().key(kF7).then([&] { EXPECT_EQ(term().beeps, 0); });  // before any conflict F7 does nothing
  term().keys({kDown, kDown});
  retype("MINE");
  theyChange({{3, "THEIRS"}, {5, "OTHER"}});
  term().key(kF2);
  term().key(kF7).then([&] {
    EXPECT_EQ(slotText(3), "MINE");
    EXPECT_EQ(row23(), "another desk's: THEIRS");
    EXPECT_EQ(row23Key(), "F7 Take Theirs");
    EXPECT_EQ(slotColour(3), kMarkedEditing);
    EXPECT_EQ(scr().cursor().row, slotRow(3));
  });
  term().key(kF7).then([&] {
    EXPECT_EQ(slotText(3), "THEIRS");
    EXPECT_EQ(row23(), "yours: MINE");
  });
  term().key(kF7);
  int beeps = 0;
  term().key(kDown).then([&] { beeps = term().beeps; }).key(kF7).then([&] {
    EXPECT_EQ(term().beeps, beeps + 1);  // nothing to take on a slot not in conflict
    EXPECT_EQ(slotText(4), "");
  });
  term().key(kUp).key(kF2);
  EXPECT_TRUE(sheetReturns());
  std::optional<StoredDay> day = storedDay(theDay());
  ASSERT_TRUE(day);
  EXPECT_EQ(day->slot(3), "MINE");
  EXPECT_EQ(day->slot(5), "OTHER");
  EXPECT_EQ(day->record.AM, 2);
}

TEST_F(SheetConflictTest, ANotesConflictIsNamedMarkedAndBothNotesStayWithinReach) {
  storeDay(theDay(), {}, 0, 0, "old");
  term().key(kF5).keys({kDel, kDel, kDel}).type("mine").key(kF2);
  theyChange({}, "theirs");
  term().key(kF2).then([&] {
    EXPECT_EQ(row24(), "The notes were changed at another desk; check them and press F2 again");
    EXPECT_EQ(row23Whole(), "the notes were changed at another desk; in F5, F7 brings yours or both");
    EXPECT_EQ(scr().cursor().row, slotRow(1));
  });
  term().key(kDown).then([&] {
    EXPECT_EQ(text(24, 69, 12), "NOTES Posted");
    EXPECT_TRUE(attrs(24, 69, 80, kMarked)) << "the indicator tells that the notes are the other desk's";
    EXPECT_EQ(row23Whole(), "the notes were changed at another desk; in F5, F7 brings yours or both");
  });
  term().key(kF5).then([&] {
    EXPECT_EQ(clip(text(9, 6, 70)), "theirs");
    EXPECT_EQ(text(24, 17, 2), "F7");
    EXPECT_EQ(attr(24, 17), 0x70);
    EXPECT_EQ(clip(text(24, 20, 18)), "Your Notes");
    EXPECT_EQ(clip(text(24, 40, 30)), "showing the other desk's notes");
    EXPECT_EQ(text(24, 2, 12), "F2 Save Note");
    EXPECT_EQ(text(24, 72, 8), "Esc Quit");
  });
  term().key(kF7).then([&] {
    EXPECT_EQ(clip(text(9, 6, 70)), "mine");
    EXPECT_EQ(clip(text(24, 20, 18)), "Both Desks' Notes");
    EXPECT_EQ(clip(text(24, 40, 30)), "showing your notes");
  });
  term().key(kF7).then([&] {
    EXPECT_EQ(clip(text(9, 6, 70)), "theirs");  // the other desk's lines, then this desk's
    EXPECT_EQ(clip(text(10, 6, 70)), "mine");
    EXPECT_EQ(clip(text(24, 20, 18)), "Other Desk's Notes");
    EXPECT_EQ(clip(text(24, 40, 30)), "showing both desks' notes");
  });
  term().key(kF7).then([&] { EXPECT_EQ(clip(text(9, 6, 70)), "theirs"); EXPECT_EQ(clip(text(10, 6, 70)), ""); });
  term().key(kF7).key(kF2).key(kF2);
  EXPECT_TRUE(sheetReturns());
  std::optional<StoredDay> day = storedDay(theDay());
  ASSERT_TRUE(day);
  EXPECT_EQ(clip(day->notes), "mine");
}

TEST_F(SheetConflictTest, SlotsAndNotesInConflictAreNamedTogether) {
  storeDay(theDay(), {{2, "A"}}, 1, 0, "old");
  term().key(kF5).keys({kDel, kDel, kDel}).type("mine").key(kF2).key(kDown);
  retype("MINE");
  theyChange({{2, "THEIRS"}}, "theirs");
  term().key(kF2).then([&] {
    EXPECT_EQ(row24(), "1 slot and the notes were changed at another desk; check them, then F2 again");
    EXPECT_EQ(slotColour(2), kMarkedEditing);
    EXPECT_EQ(row23(), "yours: MINE");  // the slot under the cursor comes first
  });
  term().key(kUp).then([&] {
    EXPECT_EQ(row23Whole(), "the notes were changed at another desk; in F5, F7 brings yours or both");
  });
  // Saved as the other desk left both.
  term().key(kF2);
  EXPECT_TRUE(sheetReturns());
  std::optional<StoredDay> day = storedDay(theDay());
  ASSERT_TRUE(day);
  EXPECT_EQ(day->slot(2), "THEIRS");
  EXPECT_EQ(clip(day->notes), "theirs");
}

TEST_F(SheetConflictTest, ASecondConflictSaysAgainAndMarksOnlyItsOwnSlots) {
  storeDay(theDay(), {{3, "A"}, {4, "B"}}, 2, 0);
  term().keys({kDown, kDown});
  retype("X3");
  term().key(kDown);
  retype("X4");
  term().key(kUp);
  theyChange({{3, "T3"}});
  term().key(kF2).then([&] {
    EXPECT_EQ(row24(), "1 slot was changed at another desk; check it and press F2 again");
    EXPECT_EQ(slotColour(4), kPanel);
  });
  theyChange({{4, "T4"}});
  term().key(kF2).then([&] {
    EXPECT_EQ(row24(), "again: 1 slot was changed at another desk; check it and press F2 again");
    EXPECT_EQ(slotColour(3), kPanel);  // this desk left it as the other desk had it
    EXPECT_EQ(slotColour(4), kMarkedEditing);
    EXPECT_EQ(row23(), "yours: X4");
    EXPECT_EQ(slotText(3), "T3");
  });
  retype("Y4");
  theyChange({{4, "T4 AGAIN"}});
  term().key(kF2).then([&] {
    EXPECT_EQ(row24(), "again (3): 1 slot was changed at another desk; check it and press F2 again");
    EXPECT_EQ(row23(), "yours: Y4");
  });
  term().key(kF2);
  EXPECT_TRUE(sheetReturns());
  EXPECT_EQ(storedDay(theDay())->slot(4), "T4 AGAIN");
}

TEST_F(SheetConflictTest, F2FirstShowsEveryOwnTextItWouldDrop) {
  storeDay(theDay(), {{3, "A"}, {6, "B"}}, 9, 0);
  term().keys({kDown, kDown});
  retype("X3");
  term().keys({kDown, kDown, kDown});
  retype("X6");
  theyChange({{3, "T3"}, {6, "T6"}});
  term().key(kF2).then([&] { EXPECT_EQ(scr().cursor().row, slotRow(3)); });
  // The 9:15 slot's own text was never on row 23: F2 goes there instead of saving.
  term().key(kF2).then([&] {
    EXPECT_EQ(row24(), "check the 9:15 slot too: yours is shown above (F7 takes it) and press F2 again");
    EXPECT_EQ(scr().cursor().row, slotRow(6));
    EXPECT_EQ(row23(), "yours: X6");
    EXPECT_EQ(storedDay(theDay())->record.AM, 9) << "nothing was written";
  });
  term().key(kF2);
  EXPECT_TRUE(sheetReturns());
  std::optional<StoredDay> day = storedDay(theDay());
  ASSERT_TRUE(day);
  EXPECT_EQ(day->slot(3), "T3");
  EXPECT_EQ(day->slot(6), "T6");
  EXPECT_EQ(day->record.AM, 2);
}

}  // namespace
}  // namespace vek
