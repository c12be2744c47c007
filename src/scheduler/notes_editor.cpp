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
#include "runtime/screen/key_strip.h"
#include "runtime/screen/runtime.h"
#include "runtime/screen/window.h"

namespace vek {

namespace {

constexpr uint8_t kDefault = 0x0E;
constexpr uint8_t kFrame = 0x4F;
constexpr uint8_t kMargin = 0x70;
constexpr uint8_t kArea = 0x30;

// The notes' frame: a double line on top carrying the title, single below.
constexpr Rect kNotesBox{7, 4, 12, 74};
const BoxStyle kNotesBoxStyle{.frame = kDoubleTopFrame, .attr = kFrame};

// The notes' keys: row 24 names F2 and Esc, the help the editing keys too.
const KeyList kNotesKeys{
    .title = "Notes",
    .legend = KeyLegend{},
    .items = {
        {.codes = {kF2}, .label = "F2", .help = "takes the notes onto the sheet; they are saved with the sheet's F2",
         .labelCol = 2, .text = "Save Note", .textCol = 5},
        {.codes = {kEsc}, .label = "Esc", .help = "leaves the notes as they were before the window opened",
         .labelCol = 72, .text = "Quit", .textCol = 76},
        {.label = "typing", .help = "types into the notes: 18 lines of 70 characters, 8 in view"},
        {.codes = {kUp, kDown, kLeft, kRight}, .label = "Up, Down, Left, Right", .help = "move the cursor"},
        {.codes = {kPgUp, kPgDn}, .label = "PgUp, PgDn", .help = "8 lines back, 8 lines on"},
        {.codes = {kHome, kEnd}, .label = "Home, End", .help = "the start, the end of the line"},
        {.codes = {kCtrlHome}, .label = "Ctrl-Home", .help = "the start of the notes"},
        {.codes = {kEnter}, .label = "Enter", .help = "the start of the next line"},
        {.codes = {kBackspace, kDel}, .label = "Backspace, Del", .help = "delete before or under the cursor"},
        {.codes = {kIns}, .label = "Ins", .help = "switches between inserting and typing over"},
    }};

void drawNotesWindow(const KeyStrip& keys) {
  drawBox(kNotesBox, kNotesBoxStyle);
  drawTitle(kNotesBox, 3, " NOTES ", kFrame);
  scr().fill(Rect{8, 5, 10, 72}, ' ', kMargin);
  keys.draw();
}

}  // namespace

void NOTE_FLD() {
  Window w(Rect{7, 1, 18, 80}, kDefault);
  KeyStrip keys(kNotesKeys);
  drawNotesWindow(keys);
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
