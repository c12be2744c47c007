// PRNREADY: the printer check made before printing. It asks the printer for
// its status through INTERRUPT and, while the printer is not ready, keeps the
// user in a Retry / Cancel prompt on the message line. When the printer says
// why it is not ready, the reason shows in full on the row above the prompt,
// together with it, so one beep and one choice answer both. Cancel abandons
// the whole printing operation through a restart, so callers never test a
// result.
#include "frame/printer_check.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frame/int_bin.h"
#include "runtime/screen/form.h"
#include "runtime/base/keys.h"
#include "runtime/screen/glyphs.h"
#include "runtime/screen/key_strip.h"
#include "runtime/screen/message_line.h"
#include "runtime/screen/runtime.h"
#include "runtime/screen/window.h"

namespace vek {

namespace {

constexpr uint8_t kPrompt = 0x0E;
constexpr uint8_t kItem = 0x0F;
constexpr uint8_t kBar = 0x70;
constexpr int kRetry = 1;
constexpr int kCancel = 2;

// Status bits of AH as they sit in the 16-bit AX.
constexpr uint16_t kOutOfPaper = 0x2000;
constexpr uint16_t kNotBusy = 0x8000;
constexpr uint16_t kTimeOut = 0x0100;
constexpr uint16_t kIoError = 0x0800;

uint16_t queryPrinter() {
  REGS regs{};
  regs.DX = 0;  // the first printer
  regs.AX = 0x0200;
  regs.INTNO = kPrinterInterrupt;
  INTERRUPT(regs);
  return regs.AX;
}

bool notReady(uint16_t ax) {
  return (ax & kOutOfPaper) != 0 || (ax & kNotBusy) == 0 || (ax & kTimeOut) != 0 ||
         (ax & kIoError) != 0;
}

constexpr int kPromptRow = 24;

// The arrows between the two items name the keys that move the bar.
const KeyList kPromptKeys{
    .title = "Printer not ready",
    .legend = KeyLegend{.row = kPromptRow, .cols = 0, .keyAttr = kPrompt, .textAttr = kPrompt},
    .items = {
        {.codes = {kLeft, kRight},
         .label = glyph::asText(glyph::kArrowLeft) + " " + glyph::asText(glyph::kArrowRight),
         .help = "move the bar between Retry and Cancel", .labelCol = 52},
        {.codes = {kHome, kEnd}, .label = "Home, End", .help = "Retry, Cancel"},
        {.codes = {kEnter}, .label = "Enter",
         .help = "Retry: asks the printer again, once it has paper, power and its cable; Cancel: prints "
                 "nothing and goes back to the main menu"},
    }};

// The prompt window with its menu of two items, the only field, and the
// printer's reason on the rows above it.
struct Prompt {
  Prompt() : window(Rect{kPromptRow, 1, 1, 80}, kPrompt), keys(kPromptKeys) {
    window.text(kPromptRow, 19, "Printer NOT Ready   ...");
    keys.draw();
    form.addMenu({{kPromptRow, 45, "Retry", 0, ""}, {kPromptRow, 57, "Cancel", 0, ""}}, kItem, kBar).display();
  }
  // Shows why the printer is not ready on row 23, and on the rows above it
  // for a reason too long for one; none: nothing is shown there.
  void showReason(const std::string& why) {
    if (why == shownReason) return;
    reason.reset();  // what the last reason covered comes back first
    shownReason = why;
    if (why.empty()) return;
    const std::vector<std::string> lines = wrapWords(why, 78);
    const int rows = std::min(static_cast<int>(lines.size()), kPromptRow - 1);
    const int top = kPromptRow - rows;
    reason = std::make_unique<Window>(Rect{top, 1, rows, 80}, kPrompt);
    for (int i = 0; i < rows; ++i) reason->text(top + i, 2, lines[static_cast<size_t>(i)]);
  }
  // The user's choice, or 0 when the wait ended some other way.
  int choose() {
    int key = form.accept();
    if (key != kEnter) return 0;
    return static_cast<MenuField&>(form.field(1)).chosen();
  }
  Window window;
  KeyStrip keys;
  Form form;
  std::unique_ptr<Window> reason;
  std::string shownReason;
};

}  // namespace

uint8_t PRNREADY() {
  scr().cursorOff();
  uint8_t result = 1;
  std::unique_ptr<Prompt> prompt;
  for (;;) {
    if (!notReady(queryPrinter())) return result;
    if (!prompt) prompt = std::make_unique<Prompt>();
    prompt->showReason(rt().printer().lastError());
    for (;;) {
      rt().beep();
      int choice = prompt->choose();
      if (choice == kRetry) break;
      if (choice == kCancel) {
        result = 0;
        rt().restart();
      }
    }
  }
}

}  // namespace vek
