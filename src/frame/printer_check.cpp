// PRNREADY: the printer check made before printing. It asks the printer for
// its status through INTERRUPT and, while the printer is not ready, keeps the
// user in a Retry / Cancel prompt on the message line. When the printer says
// why it is not ready, the reason is shown in full first. Cancel abandons the
// whole printing operation through a restart, so callers never test a result.
#include "frame/printer_check.h"

#include <memory>
#include <string>

#include "frame/int_bin.h"
#include "runtime/screen/form.h"
#include "runtime/base/keys.h"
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

// The prompt window with its menu of two items, the only field.
struct Prompt {
  Prompt() : window(Rect{24, 1, 1, 80}, kPrompt) {
    window.text(24, 19, "Printer NOT Ready   ...");
    window.text(24, 52, "\x1B");
    window.text(24, 54, "\x1A");
    form.addMenu({{24, 45, "Retry", 0, ""}, {24, 57, "Cancel", 0, ""}}, kItem, kBar).display();
  }
  // The user's choice, or 0 when the wait ended some other way.
  int choose() {
    int key = form.accept();
    if (key != kEnter) return 0;
    return static_cast<MenuField&>(form.field(1)).chosen();
  }
  Window window;
  Form form;
};

}  // namespace

uint8_t PRNREADY() {
  scr().cursorOff();
  uint8_t result = 1;
  std::unique_ptr<Prompt> prompt;
  std::string shownReason;
  for (;;) {
    if (!notReady(queryPrinter())) return result;
    const std::string& why = rt().printer().lastError();
    if (!why.empty() && why != shownReason) {
      rt().failure(why);  // shown whole, until a key
      shownReason = why;
    }
    if (!prompt) prompt = std::make_unique<Prompt>();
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
