// NOTE_FLD: the notes of one appointment day, edited in a window over the
// daily sheet. It works on the memo buffer only; the notes reach APPOINTS.DAT
// when the sheet saves the day.
#include "scheduler/notes_editor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "data/data_files.h"
#include "runtime/screen/form.h"
#include "runtime/base/keys.h"
#include "runtime/screen/runtime.h"
#include "runtime/screen/window.h"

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

}  // namespace

void NOTE_FLD() {
  Window w(Rect{7, 1, 18, 80}, kDefault);
  drawNotesWindow(w);
  Form form;
  MemoField& area = form.addMemo(9, 6, 8, 70, sizeof APP_COMMENTS, kArea);
  area.setText(std::string(APP_COMMENTS, sizeof APP_COMMENTS));
  for (;;) {
    form.clearAlerts();
    form.alert(kEsc);
    form.alert(kF2);
    int key = form.accept();
    if (key == kEsc) return;
    if (key == kF2) {
      const std::string& text = area.text();
      std::memcpy(APP_COMMENTS, text.data(), std::min(text.size(), sizeof APP_COMMENTS));
      return;
    }
  }
}

}  // namespace vek
