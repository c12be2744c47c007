// The daily appointment sheet against the scripted terminal: the screen with
// its slot times, loading a day, the recount and the write on F2, leaving
// without writing, the patient picker and the notes reached from it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/globals.h"
#include "frame/procedure_map.h"
#include "scheduler/daily_sheet.h"
#include "runtime/base/date.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "scheduler/scheduler_fixture.h"
#include "support/key_help_script.h"

namespace vek {
namespace {

// A Tuesday. (A function: the date services are not ready during static
// initialisation.)
int32_t theDay() { return dateOf(7, 3, 1990); }

// Slots count from 1 and fill two halves of 20 rows, rows 3 to 22: slot 20 is on row 22, and slot
// 21 starts again on row 3 in the right half.
int slotRow(int slot) { return 3 + (slot - 1) % 20; }
int timeCol(int slot) { return slot <= 20 ? 1 : 42; }
int textCol(int slot) { return slot <= 20 ? 7 : 48; }

class DailySheetTest : public SchedulerFixture {
 protected:
  // These tests call the sheet directly and not through the calendar, so the appointments file has
  // to be opened here, after the base fixture is set up.
  void SetUp() override {
    SchedulerFixture::SetUp();
    openAppointments();
  }
  // The time is left unclipped so that the blank before a one-digit hour, or a wholly blank time,
  // is compared too; the slot text is clipped because its field is padded to 32 columns.
  std::string slotTime(int slot) const { return text(slotRow(slot), timeCol(slot), 5); }
  std::string slotText(int slot) const { return clip(text(slotRow(slot), textCol(slot), 32)); }
  // Moves from slot 1 down to `slot`.
  void goToSlot(int slot) {
    // This puts keys into the script and moves nothing yet. It counts from slot 1, where the sheet
    // opens, so it belongs before other keys that move the cursor.
    for (int i = 1; i < slot; ++i) term().key(kDown);
  }
  // Plays the script queued so far against the sheet, so a test queues its keys and checks first
  // and looks at the stored day afterwards.
  void openSheet(int32_t date = theDay()) {
    run([date] { GET_APPT(date); });
  }
};

TEST_F(DailySheetTest, DrawsTheSheetWithItsSlotTimes) {
  term().then([&] {
    EXPECT_EQ(text(1, 2, 9), "Tuesday  ");
    EXPECT_EQ(text(1, 12, 11), "Jul  3,1990");
    EXPECT_TRUE(attrs(1, 1, 80, 0x1F));
    // Column 40 is index 39 of the string: there the double rule has a joint to the divider
    // between the halves, pointing down at the top and up at the bottom.
    std::string rule(80, '\xCD');
    EXPECT_EQ(text(2, 1, 80), rule.substr(0, 39) + "\xD1" + rule.substr(40));
    EXPECT_EQ(text(23, 1, 80), rule.substr(0, 39) + "\xCF" + rule.substr(40));
    EXPECT_TRUE(attrs(2, 1, 80, 0x07));
    EXPECT_TRUE(attrs(23, 1, 80, 0x07));
    for (int row = 3; row <= 22; ++row) {
      EXPECT_EQ(text(row, 39, 3), "_\x09_");
      EXPECT_EQ(attr(row, 39), 0x73);
      EXPECT_EQ(attr(row, 40), 0x70);
      EXPECT_EQ(attr(row, 41), 0x73);
      EXPECT_TRUE(attrs(row, 42, 80, 0x30)) << row;
      // Row 3 is left out on the left half because the cursor's slot has another colour there; it
      // is checked on its own below.
      if (row > 3) {
        EXPECT_TRUE(attrs(row, 1, 38, 0x30)) << row;
      }
    }
    // 8:00 with 15-minute slots: the morning on the left, the afternoon on the right.
    EXPECT_EQ(slotTime(1), " 8:00");
    EXPECT_EQ(slotTime(2), " 8:15");
    // Slot n begins 15 * (n - 1) minutes after 8:00: slot 16 after 225 minutes at 11:45, slot 40
    // after 585 at 17:45. Slots 17 to 20 are thus past noon though they stand in the left half.
    EXPECT_EQ(slotTime(16), "11:45");
    EXPECT_EQ(slotTime(20), "12:45");
    EXPECT_EQ(slotTime(21), "13:00");
    EXPECT_EQ(slotTime(40), "17:45");
    // The cursor starts in slot 1, shown in the editing colour.
    EXPECT_TRUE(attrs(3, 7, 38, 0x07));
    EXPECT_TRUE(attrs(3, 1, 6, 0x30));
    EXPECT_TRUE(scr().cursor().visible);
    EXPECT_EQ(scr().cursor().row, 3);
    EXPECT_EQ(scr().cursor().col, 7);
    // Legend and notes indicator.
    EXPECT_EQ(text(24, 1, 2), "F2");
    EXPECT_EQ(text(24, 4, 17), "Save Appointments");
    EXPECT_EQ(text(24, 23, 2), "F3");
    EXPECT_EQ(text(24, 26, 11), "Get Patient");
    EXPECT_EQ(text(24, 39, 2), "F5");
    EXPECT_EQ(text(24, 42, 15), "View/Edit Notes");
    EXPECT_EQ(text(24, 59, 3), "Esc");
    EXPECT_EQ(text(24, 63, 4), "Back");
    for (int col : {1, 2, 23, 24, 39, 40, 59, 60, 61}) EXPECT_EQ(attr(24, col), 0x70) << col;
    EXPECT_TRUE(attrs(24, 4, 20, 0x0E));
    EXPECT_EQ(text(24, 69, 12), "  No NOTES  ");
    EXPECT_TRUE(attrs(24, 69, 80, 0x0F));
    EXPECT_TRUE(attrs(25, 1, 80, 0x03));
  });
  openSheet();
  // ACTION is 1 when the day has no record yet and 2 when one was found, which decides between
  // adding and rewriting on save.
  EXPECT_EQ(ACTION, 1);
}

TEST_F(DailySheetTest, SlotsAreVisitedDownTheLeftHalfThenTheRight) {
  goToSlot(20);
  term().key(kDown).then([&] {
    EXPECT_EQ(scr().cursor().row, 3);
    EXPECT_EQ(scr().cursor().col, 48);
    EXPECT_TRUE(attrs(3, 48, 79, 0x07));
    // Leaving slot 20 must also give it back the normal colour, or two slots would look as if they
    // were being edited.
    EXPECT_TRUE(attrs(22, 7, 38, 0x30));
  });
  term().key(kUp).then([&] { EXPECT_EQ(scr().cursor().row, 22); EXPECT_EQ(scr().cursor().col, 7); });
  openSheet();
}

TEST_F(DailySheetTest, SavingCountsMorningAndAfternoonSlotsAndAddsTheDay) {
  // Slot 16 is 11:45 and slot 17 is 12:00, so the two bookings stand on either side of noon and
  // noon itself counts as PM.
  goToSlot(16);
  term().type("SMITH").key(kDown).type("JONES").key(kF2);  // slot 17 saved without Enter
  openSheet();
  EXPECT_EQ(ACTION, 1);
  EXPECT_EQ(APP.AM, 1);
  EXPECT_EQ(APP.PM, 1);
  std::vector<StoredDay> days = storedDays(theDay());
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].slot(16), "SMITH");
  EXPECT_EQ(days[0].slot(17), "JONES");
  EXPECT_EQ(days[0].record.AM, 1);
  EXPECT_EQ(days[0].record.PM, 1);
}

// One day setting with its booked slots, the counts expected after a save, and the times shown at
// slots 1 and 40.
struct CountCase {
  int32_t start;
  int minutes;
  std::vector<int> booked;
  int am, pm;
  const char* firstTime;
  const char* lastTime;
};

class SlotCountTest : public DailySheetTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(SlotCountTest, RecountsTheStoredDayOnSave) {
  const CountCase& c = GetParam();
  setDay(c.start, c.minutes);
  std::vector<std::pair<int, std::string>> slots;
  for (int slot : c.booked) slots.push_back({slot, "x"});
  // The stored counts of 99 are wrong on purpose: the right ones can come only from a recount of
  // the slots on F2.
  storeDay(theDay(), slots, 99, 99);
  term().then([&] {
    EXPECT_EQ(slotTime(1), c.firstTime);
    EXPECT_EQ(slotTime(40), c.lastTime);
    for (int slot : c.booked) EXPECT_EQ(slotText(slot), "x");
  });
  term().key(kF2);
  openSheet();
  EXPECT_EQ(ACTION, 2);
  std::vector<StoredDay> days = storedDays(theDay());
  ASSERT_EQ(days.size(), 1u);  // rewritten, not added again
  EXPECT_EQ(days[0].record.AM, c.am);
  EXPECT_EQ(days[0].record.PM, c.pm);
}

// The half of the screen does not decide the count, the slot's time does: with 0-minute slots from
// 8:00, slot 40 is still 8:00 and counts as AM. With 30-minute slots from 11:00, slot 40 lies 1170
// minutes on, past midnight, and shows 6:30. Without a start time the times are blank and bookings
// count as AM.
INSTANTIATE_TEST_SUITE_P(
    Days, SlotCountTest,
    ::testing::Values(CountCase{timeOf(8, 0), 15, {16, 17}, 1, 1, " 8:00", "17:45"},
                      CountCase{timeOf(8, 0), 15, {1, 2, 3, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}, 3, 12,
                                " 8:00", "17:45"},
                      CountCase{timeOf(8, 0), 0, {1, 20, 40}, 3, 0, " 8:00", " 8:00"},
                      CountCase{timeOf(13, 0), 0, {1, 20, 40}, 0, 3, "13:00", "13:00"},
                      CountCase{timeOf(11, 0), 30, {2, 3}, 1, 1, "11:00", " 6:30"},  // 11:30, then noon
                      CountCase{0, 0, {5, 35}, 2, 0, "     ", "     "}));  // no day settings

TEST_F(DailySheetTest, SavingABlankDayAtOnceStillWritesIt) {
  // F2 is the sole key: a save does not depend on something having been typed, and the day gets a
  // record with zero counts.
  term().key(kF2);
  openSheet();
  std::optional<StoredDay> day = storedDay(theDay());
  ASSERT_TRUE(day);
  EXPECT_EQ(day->record.AM, 0);
  EXPECT_EQ(day->record.PM, 0);
  for (int slot = 1; slot <= 40; ++slot) EXPECT_TRUE(day->record.APPOINTMENT[slot - 1].isBlank());
  EXPECT_TRUE(isBlank(day->notes));
}

TEST_F(DailySheetTest, EscLeavesTheFileAndTheBufferAsLoaded) {
  storeDay(theDay(), {{1, "KEEP ME"}}, 1, 0, "old notes");
  term().then([&] { EXPECT_EQ(slotText(1), "KEEP ME"); EXPECT_EQ(text(24, 69, 12), "NOTES Posted"); });
  // Slot 1 is cut short and slot 2 filled, both entered with Enter, so Esc has finished edits to
  // throw away and not just the field being typed in.
  term().keys({kDel, kDel, kDel, kDel}).key(kEnter).type("NEW").key(kEnter).key(kEsc);
  // The script can also run out with the sheet still open, so the flag proves that Esc itself made
  // GET_APPT return.
  bool returned = false;
  run([&] {
    GET_APPT(theDay());
    returned = true;
  });
  EXPECT_TRUE(returned);
  // The buffer matters as well as the file, because the calendar takes the day's counts from APP
  // after the sheet closes.
  EXPECT_EQ(APP.AM, 1);
  EXPECT_EQ(APP.APPOINTMENT[0].text(), "KEEP ME");
  EXPECT_TRUE(APP.APPOINTMENT[1].isBlank());
  std::vector<StoredDay> days = storedDays(theDay());
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].slot(1), "KEEP ME");
  EXPECT_TRUE(days[0].record.APPOINTMENT[1].isBlank());
}

TEST_F(DailySheetTest, ADayAddedMeanwhileByAnotherCopyIsRewrittenNotDoubled) {
  // The other copy adds its record after this sheet found none and before F2, so the save must
  // look for the day again instead of trusting what it loaded.
  term().type("MINE").then([&] { storeDay(theDay(), {{2, "THEIRS"}}, 0, 0); }).key(kF2);
  openSheet();
  // ACTION still tells how the day was when the sheet opened, although the save ended as a
  // rewrite.
  EXPECT_EQ(ACTION, 1);
  std::vector<StoredDay> days = storedDays(theDay());
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].slot(1), "MINE");
  EXPECT_EQ(days[0].slot(2), "THEIRS");  // the other copy's booking is kept
  // Both slots are counted after the merge; the other copy had stored a count of 0.
  EXPECT_EQ(days[0].record.AM, 2);
}

TEST_F(DailySheetTest, AFailedWriteGoesToTheStopService) {
  std::string shown;
  // Closing the file under the open sheet makes the write fail. Row 24 is copied before the Enter
  // that answers the message, while the text is still there.
  term().type("X").then([] { APPOINTS_DAT.close(); }).key(kF2).then([&] { shown = clip(text(24, 1, 80)); }).key(kEnter);
  std::string stopped;
  // The stop arrives as an exception out of the run. If none came, the text would stay empty and
  // the comparison below would fail.
  try {
    openSheet();
  } catch (const StopRequest& s) {
    stopped = s.message;
  }
  EXPECT_EQ(stopped, "APPOINTS.DAT is not open.");
  EXPECT_NE(shown.find("APPOINTS.DAT is not open."), std::string::npos) << shown;
}

TEST_F(DailySheetTest, F3FillsTheSlotUnderTheCursorWithTheChosenPatient) {
  addPatients({{"JONES", "MARY", 1, 1}, {"SMITH", "JOHN", 2, 2}, {"SMYTHE-WORTHINGTON", "ALEXANDRA", 3, 3}});
  storeDay(theDay(), {{3, "OLD TEXT"}}, 1, 0);
  goToSlot(3);
  term().key(kF3).type("SM").key(kEnter).then([&] {
    EXPECT_EQ(slotText(3), "SMITH JOHN");
    EXPECT_TRUE(attrs(slotRow(3), 7, 38, 0x07));  // the cursor is still on slot 3
    EXPECT_EQ(ACTION, 2);
  });
  // Left without a choice, the picker changes nothing.
  term().key(kF3).type("J").key(kEsc).then([&] { EXPECT_EQ(slotText(3), "SMITH JOHN"); });
  // F10 leaves the picker without a choice too, even with a matching name typed.
  term().key(kF3).type("SMY").key(kF10).then([&] { EXPECT_EQ(slotText(3), "SMITH JOHN"); });
  // This F2 belongs to the picker and chooses the patient; the sheet stays open, and the later F2
  // is the one that saves.
  term().key(kDown).key(kF3).type("SMY").key(kF2).then([&] {
    // The surname has 18 characters and appears as its first 16, followed by the first name.
    EXPECT_EQ(slotText(4), "SMYTHE-WORTHINGT ALEXANDRA");
  });
  term().key(kF2);
  openSheet();
  std::optional<StoredDay> day = storedDay(theDay());
  ASSERT_TRUE(day);
  EXPECT_EQ(day->slot(3), "SMITH JOHN");
  EXPECT_EQ(day->slot(4), "SMYTHE-WORTHINGT ALEXANDRA");
  EXPECT_EQ(day->record.AM, 2);
}

TEST_F(DailySheetTest, NotesTakenInTheEditorAreStoredOnlyWithTheSheet) {
  // F2 in the editor hands the notes to the sheet, whose indicator changes at once, but nothing
  // reaches the file yet.
  term().key(kF5).type("Call the lab").key(kF2).then([&] {
    EXPECT_EQ(text(24, 69, 12), "NOTES Posted");
    EXPECT_TRUE(attrs(24, 69, 80, 0x0F));
  });
  term().key(kEsc);
  openSheet();
  EXPECT_FALSE(storedDay(theDay()));
  // Esc must clear the notes from the shared buffer too. The length is passed because the buffer
  // is a fixed block of characters.
  EXPECT_TRUE(isBlank(std::string(APP_COMMENTS, sizeof APP_COMMENTS)));

  // The first F2 closes the editor, the second saves the sheet.
  term().key(kF5).type("Call the lab").key(kF2).key(kF2);
  openSheet();
  std::optional<StoredDay> day = storedDay(theDay());
  ASSERT_TRUE(day);
  EXPECT_EQ(clip(day->notes), "Call the lab");
}

TEST_F(DailySheetTest, F1ListsTheSheetsKeysAndTheSlotKeepsWhatWasTyped) {
  term().type("CHECKUP");
  scriptKeyHelp(term(), "Day sheet",
                {kF2, kF3, kF5, kEsc, kF7, kUp, kDown, kEnter, kTab, kLeft, kRight, kHome, kEnd, kBackspace, kDel, kIns},
                kEsc, {"Esc back to the calendar without saving", "Enter"});
  // The text goes on right behind CHECKUP, which shows that the help gave back both the unfinished
  // entry and the cursor's place in it.
  term().type(" AM").key(kF2);  // the sheet's Esc was not taken: F2 saves what was typed
  openSheet();
  std::optional<StoredDay> day = storedDay(theDay());
  ASSERT_TRUE(day);
  EXPECT_EQ(day->slot(1), "CHECKUP AM");
}

}  // namespace
}  // namespace vek
