// The notes editor against the scripted terminal: its window, taking or
// dropping the edited text, and the full 1,260 characters of the memo.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data/data_files.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "scheduler/scheduler_fixture.h"
#include "scheduler/notes_editor.h"
#include "scheduler/sheet_conflict.h"
#include "support/key_help_script.h"

namespace vek {
namespace {

// Runs NOTE_FLD against a script queued beforehand: keys go onto the terminal first, the checks
// given to then() run between them while the window is still open, and run() plays the whole
// queue. The text comes from APP_COMMENTS and goes back there, so a test fills that field before
// the run and reads it after. The conflict tests also set the global notesConflict(), which has to
// be in place before run() and cleared afterwards.
class NotesEditorTest : public SchedulerFixture {
 protected:
  // The field has a fixed size and no terminator. Blanks go in first so that nothing of an earlier
  // text stays behind a shorter one; copy() then stops at the field's size, dropping any excess.
  void setNotes(const std::string& text) {
    std::memset(APP_COMMENTS, ' ', sizeof APP_COMMENTS);
    text.copy(APP_COMMENTS, sizeof APP_COMMENTS);
  }
  std::string notes() const { return clip(std::string(APP_COMMENTS, sizeof APP_COMMENTS)); }
};

TEST_F(NotesEditorTest, DrawsItsWindowWithTheNotes) {
  // Every cell gets an x, so whatever the editor paints, leaves alone or puts back can be told
  // apart.
  scr().fill(Rect{1, 1, 25, 80}, 'x', 0x30);
  // The notes hold no line breaks: each 70 characters make one line, so the text after the 70 a's
  // starts line two, on screen row 10.
  setNotes(std::string(70, 'a') + "second line");
  term().then([&] {
    EXPECT_EQ(text(7, 4, 74), "\xD5\xCD\xCD NOTES " + std::string(63, '\xCD') + "\xB8");
    EXPECT_TRUE(attrs(7, 4, 77, 0x4F));
    for (int row = 8; row <= 17; ++row) {
      EXPECT_EQ(ch(row, 4), 0xB3);
      EXPECT_EQ(ch(row, 77), 0xB3);
      EXPECT_EQ(attr(row, 4), 0x4F);
      EXPECT_EQ(attr(row, 5), 0x70);
      EXPECT_EQ(attr(row, 76), 0x70);
    }
    EXPECT_EQ(text(18, 4, 74), "\xC0" + std::string(72, '\xC4') + "\xD9");
    EXPECT_TRUE(attrs(18, 4, 77, 0x4F));
    EXPECT_TRUE(attrs(8, 5, 76, 0x70));
    EXPECT_TRUE(attrs(17, 5, 76, 0x70));
    for (int row = 9; row <= 16; ++row) EXPECT_TRUE(attrs(row, 6, 75, 0x30)) << row;
    EXPECT_EQ(text(9, 6, 70), std::string(70, 'a'));
    EXPECT_EQ(text(10, 6, 70), pad("second line", 70));
    EXPECT_EQ(text(24, 1, 80), " F2 Save Note" + std::string(58, ' ') + "Esc Quit ");
    EXPECT_TRUE(attrs(24, 2, 3, 0x70));
    EXPECT_TRUE(attrs(24, 72, 74, 0x70));
    EXPECT_TRUE(attrs(24, 5, 13, 0x0E));
    EXPECT_TRUE(attrs(24, 76, 80, 0x0E));
    EXPECT_TRUE(attrs(20, 1, 80, 0x0E));
    EXPECT_EQ(text(6, 1, 80), std::string(80, 'x'));   // the sheet above and below stays
    EXPECT_EQ(text(25, 1, 80), std::string(80, 'x'));
    EXPECT_TRUE(scr().cursor().visible);
    EXPECT_EQ(scr().cursor().row, 9);
    EXPECT_EQ(scr().cursor().col, 6);
  });
  term().key(kEsc);
  run(NOTE_FLD);
  // Row 12 lay under the window; its x's show that closing restored the sheet.
  EXPECT_EQ(text(12, 1, 80), std::string(80, 'x'));
}

TEST_F(NotesEditorTest, F2TakesTheTextAndEscDropsIt) {
  setNotes("Old");
  term().keys({kEnd}).type(" and new").key(kEsc);
  run(NOTE_FLD);
  EXPECT_EQ(notes(), "Old");

  term().keys({kEnd}).type(" and new").key(kF2);
  run(NOTE_FLD);
  EXPECT_EQ(notes(), "Old and new");

  // Eleven deletes from the first character remove exactly the eleven of "Old and new", leaving an
  // all-blank field.
  term().keys({kDel, kDel, kDel, kDel, kDel, kDel, kDel, kDel, kDel, kDel, kDel}).key(kF2);
  run(NOTE_FLD);
  EXPECT_EQ(notes(), "");
}

TEST_F(NotesEditorTest, TextGoesUpToTheLastCharacterOfTheEighteenthLine) {
  setNotes(std::string(1259, 'a'));
  for (int i = 0; i < 17; ++i) term().key(kDown);
  term().key(kEnd).type("Z").then([&] {
    EXPECT_EQ(text(16, 6, 70), std::string(69, 'a') + "Z");  // the area has scrolled to line 18
    EXPECT_EQ(text(9, 6, 70), std::string(70, 'a'));
    EXPECT_EQ(term().beeps, 0);
  });
  term().type("Y").then([&] { EXPECT_EQ(term().beeps, 1); });  // full
  term().key(kF2);
  run(NOTE_FLD);
  EXPECT_EQ(APP_COMMENTS[1259], 'Z');
  EXPECT_EQ(APP_COMMENTS[1258], 'a');
}

// The notes of a conflict with another desk, set as the daily sheet sets them.
struct NotesInConflict {
  NotesInConflict(const std::string& yours, const std::string& theirs) {
    notesConflict() = NotesConflict{true, pad(yours, kAppCommentsSize), pad(theirs, kAppCommentsSize)};
  }
  // The conflict is global and would reach the next test if it were not emptied here.
  ~NotesInConflict() { notesConflict() = NotesConflict{}; }
};

// Builds numbered lines of 70 characters each, so ten of them fill 700 of the 1,260.
std::string lines(int from, int count, const char* word) {
  std::string text;
  for (int i = from; i < from + count; ++i) text += pad(word + std::to_string(i), 70);
  return text;
}

TEST_F(NotesEditorTest, BothDesksNotesKeepEachLineOnceAndAreOfferedOnlyWhenTheyFit) {
  // Both desks added a line to the same notes: the line they shared comes once.
  NotesInConflict conflict(pad("shared", 70) + "mine", pad("shared", 70) + "theirs");
  setNotes(notesConflict().theirs);
  // Starting from the other desk's text, the second F7 reaches the combined one: their lines
  // first, then whatever only yours has.
  term().key(kF7).key(kF7).then([&] {
    EXPECT_EQ(clip(text(9, 6, 70)), "shared");
    EXPECT_EQ(clip(text(10, 6, 70)), "theirs");
    EXPECT_EQ(clip(text(11, 6, 70)), "mine");
    EXPECT_EQ(clip(text(12, 6, 70)), "");
  });
  term().key(kF2);
  run(NOTE_FLD);
  EXPECT_EQ(notes(), pad("shared", 70) + pad("theirs", 70) + "mine");

  // Ten lines each do not fit the eighteen together: F7 goes between the two.
  NotesInConflict tooLong(lines(1, 10, "mine "), lines(1, 10, "theirs "));
  setNotes(notesConflict().theirs);
  term().key(kF7).then([&] { EXPECT_EQ(clip(text(24, 20, 18)), "Other Desk's Notes"); });
  // The second F7 is already back at their text; a combined version would have come up here
  // instead.
  term().key(kF7).then([&] { EXPECT_EQ(clip(text(9, 6, 70)), "theirs 1"); });
  term().key(kEsc);
  run(NOTE_FLD);
}

TEST_F(NotesEditorTest, WithoutAConflictF7DoesNothing) {
  setNotes("Old");
  term().key(kF7).then([&] {
    EXPECT_EQ(text(24, 1, 80), " F2 Save Note" + std::string(58, ' ') + "Esc Quit ");
    EXPECT_EQ(term().beeps, 0);
  });
  term().key(kF2);
  run(NOTE_FLD);
  EXPECT_EQ(notes(), "Old");
}

TEST_F(NotesEditorTest, F1ListsTheNotesKeysAndEscThereLeavesTheNotesOpen) {
  setNotes("Old");
  term().key(kEnd).type(" and");
  // Esc closes only the help. The " new" typed next lands right behind " and" without another End,
  // so both the text and the cursor place survived.
  scriptKeyHelp(term(), "Notes",
                {kF2, kEsc, kF7, kUp, kDown, kLeft, kRight, kPgUp, kPgDn, kHome, kEnd, kCtrlHome, kEnter, kBackspace,
                 kDel, kIns},
                kEsc);
  term().type(" new").key(kF2);
  run(NOTE_FLD);
  EXPECT_EQ(notes(), "Old and new");
}

}  // namespace
}  // namespace vek
