// NOTE_FLD: the notes of one appointment day, edited in a window over the
// daily sheet. It works on the memo buffer only; the notes reach APPOINTS.DAT
// when the sheet saves the day. While the sheet shows a conflict of the notes
// with another desk, F7 swaps this desk's notes and the other desk's.
#include "scheduler/notes_editor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "data/data_files.h"
#include "runtime/screen/form.h"
#include "runtime/base/keys.h"
#include "runtime/screen/runtime.h"
#include "runtime/screen/window.h"
#include "scheduler/sheet_conflict.h"

namespace vek {

namespace {

constexpr uint8_t kDefault = 0x0E;
constexpr uint8_t kFrame = 0x4F;
constexpr uint8_t kMargin = 0x70;
constexpr uint8_t kArea = 0x30;
constexpr uint8_t kKeyName = 0x70;

// The notes' frame: a double line on top carrying the title, single below.
constexpr Rect kNotesBox{7, 4, 12, 74};
const BoxStyle kNotesBoxStyle{.frame = kDoubleTopFrame, .attr = kFrame};

void drawNotesWindow(const Window& w) {
  drawBox(kNotesBox, kNotesBoxStyle);
  drawTitle(kNotesBox, 3, " NOTES ", kFrame);
  scr().fill(Rect{8, 5, 10, 72}, ' ', kMargin);
  w.text(24, 2, "F2", kKeyName);
  w.text(24, 5, "Save Note");
  w.text(24, 72, "Esc", kKeyName);
  w.text(24, 76, "Quit");
}

// While the sheet shows a conflict of the notes, the editor has both
// versions: F7 puts the one not in the area into it, and row 24 says whose
// notes the area started from and whose F7 brings.
class NotesChoice {
 public:
  NotesChoice(const Window& w, MemoField& area) : w_(w), area_(area) {
    const NotesConflict& c = notesConflict();
    showingYours_ = c.open && area_.text() == c.yours;
    draw();
  }
  bool offered() const { return notesConflict().open; }
  void swap() {
    const NotesConflict& c = notesConflict();
    showingYours_ = !showingYours_;
    area_.setText(showingYours_ ? c.yours : c.theirs);
    draw();
  }

 private:
  void draw() const {
    if (!offered()) return;
    scr().fill(Rect{24, 15, 1, 56}, ' ', kDefault);
    w_.text(24, 17, kTakeOtherKeyName, kKeyName);
    w_.text(24, 20, showingYours_ ? "Other Desk's Notes" : "Your Notes");
    w_.text(24, 40, showingYours_ ? "showing your notes" : "showing the other desk's notes");
  }
  const Window& w_;
  MemoField& area_;
  bool showingYours_ = false;
};

}  // namespace

void NOTE_FLD() {
  Window w(Rect{7, 1, 18, 80}, kDefault);
  drawNotesWindow(w);
  Form form;
  MemoField& area = form.addMemo(9, 6, 8, 70, sizeof APP_COMMENTS, kArea);
  area.setText(std::string(APP_COMMENTS, sizeof APP_COMMENTS));
  NotesChoice choice(w, area);
  for (;;) {
    form.clearAlerts();
    form.alert(kEsc);
    form.alert(kF2);
    if (choice.offered()) form.alert(kTakeOtherKey);
    int key = form.accept();
    if (key == kEsc) return;
    if (key == kF2) {
      const std::string& text = area.text();
      std::memcpy(APP_COMMENTS, text.data(), std::min(text.size(), sizeof APP_COMMENTS));
      return;
    }
    if (key == kTakeOtherKey) choice.swap();
  }
}

}  // namespace vek
