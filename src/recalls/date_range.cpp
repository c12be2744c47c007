// LGR_DAT: the prompt for the range of last-appointment dates the recall list
// works on. The range lives in FROM_DATE and TO_DATE for the rest of the run;
// the first visit proposes roughly six to three months ago.
#include "recalls/date_range.h"

#include <string>

#include "frame/globals.h"
#include "runtime/screen/form.h"
#include "runtime/base/keys.h"
#include "runtime/screen/key_strip.h"
#include "runtime/screen/runtime.h"
#include "runtime/screen/window.h"

namespace vek {

namespace {

constexpr uint8_t kBox = 0x47;
constexpr uint8_t kShadow = 0x07;
constexpr uint8_t kDate = 0x4F;
constexpr uint8_t kEditing = 0x70;
constexpr uint8_t kLine = 0x0E;

constexpr int32_t kDefaultFromDays = 183;
constexpr int32_t kDefaultToDays = 91;

// The prompt's box, on a light shade.
const BoxStyle kRangeBox{
    .frame = kSingleFrame, .attr = kBox, .filled = true, .shadow = kLightShadeShadow, .shadowAttr = kShadow};

// Row 24 carries the prompt's question, not a legend: its keys are in the
// help only.
const KeyList kRangeKeys{
    .title = "Recall date range",
    .items = {
        {.label = "digits", .help = "the date of a last visit as mm/dd/yy"},
        {.codes = {kEnter, kDown, kTab}, .label = "Enter, Down, Tab",
         .help = "From Date: on to To Date; To Date: takes the range (a date that does not exist beeps and stays)"},
        {.codes = {kF2}, .label = "F2", .help = "takes the range at once"},
        {.codes = {kUp, kShiftTab, kEsc}, .label = "Up, Shift-Tab, Esc", .help = "back to From Date"},
        {.codes = {kLeft, kRight, kHome, kEnd}, .label = "Left, Right, Home, End", .help = "move in the date"},
        {.codes = {kBackspace, kDel}, .label = "Backspace, Del", .help = "blank a digit"},
    }};

void drawRangeWindow(const Window& w) {
  Screen& s = scr();
  drawBox(Rect{10, 28, 6, 26}, kRangeBox);
  w.text(12, 31, "From Date:", kBox);
  w.text(13, 31, "To Date  :", kBox);
  s.fill(Rect{24, 1, 1, 80}, ' ', kLine);
  w.text(24, 19, "Set Patient's last appointment date range ...", kLine);
}

}  // namespace

void LGR_DAT() {
  if (FROM_DATE == 0) {
    int32_t today = rt().clock().today();
    FROM_DATE = today - kDefaultFromDays;
    TO_DATE = today - kDefaultToDays;
  }
  // Without a background: the recall screen shows around the box.
  Window w(Rect{7, 1, 18, 80}, kLine, false);
  KeyStrip keys(kRangeKeys);
  drawRangeWindow(w);
  Form form;
  form.addEntry(12, 42, 8, bindDate(&FROM_DATE), kDate, kEditing).isDate = true;
  form.addEntry(13, 42, 8, bindDate(&TO_DATE), kDate, kEditing).isDate = true;
  form.display();
  form.alert(kF10);
  form.alert(kF2);
  for (;;) {
    int key = form.accept();
    if (key == kF2) {
      // A date being typed counts when it is a valid date; the other field
      // already holds its variable.
      form.update();
      return;
    }
    if (key == kF10) continue;
    if (form.lastField() == 2 && key != kEsc) return;
  }
}

}  // namespace vek
