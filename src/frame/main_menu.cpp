// MAIN: the main menu of the suite, a three-by-three grid of boxed items, and
// the loop that carries out the chosen item.
#include "frame/main_menu.h"

#include <memory>
#include <string>

#include "frame/globals.h"
#include "frame/procedure_map.h"
#include "runtime/screen/glyphs.h"
#include "runtime/base/keys.h"
#include "runtime/screen/key_strip.h"
#include "runtime/screen/runtime.h"
#include "runtime/base/values.h"
#include "runtime/screen/window.h"

namespace vek {

namespace {

constexpr uint8_t kScreen = 0x17;
constexpr uint8_t kShade = 0x07;
constexpr uint8_t kTitle = 0x0F;
constexpr uint8_t kBox = 0x70;
constexpr uint8_t kShadow = 0x10;
constexpr uint8_t kNotice = 0x19;
constexpr uint8_t kMessage = 0x0E;
constexpr uint8_t kStatus = 0x03;

// Together these give the nine top-left corners. Each box is 3 rows by 16 columns, and its item
// text starts one row down and one column in: the box at 5,10 holds the text at 6,11. A change
// here must be matched in mainItems().
constexpr int kBoxRows[] = {5, 11, 17};
constexpr int kBoxCols[] = {10, 33, 56};

// The screen's frame, and the item boxes standing out on their shadows.
const BoxStyle kScreenFrame{.frame = kDoubleFrame, .attr = kScreen};
const BoxStyle kItemBox{
    .frame = kSingleFrame, .attr = kBox, .filled = true, .shadow = kRaisedBlockShadow, .shadowAttr = kShadow};

const char kRowNotice[] = "Choose with the arrow keys and press Enter to start";

// The five pieces fill the 80 columns exactly: 29 + 1 + 21 + 1 + 28. The 21 blanks go down before
// the 17-character title, which then leaves two of them on either side.
void drawTitleRow(Screen& s) {
  s.fill(Rect{1, 1, 1, 29}, glyph::kLightShade, kShade);
  s.putChar(1, 30, glyph::kPointerRight, kShade);
  s.put(1, 31, std::string(21, ' '), kTitle);
  s.put(1, 33, "M A I N   M E N U", kTitle);
  s.putChar(1, 52, glyph::kPointerLeft, kShade);
  s.fill(Rect{1, 53, 1, 28}, glyph::kLightShade, kShade);
}

void drawFrame(Screen& s) {
  drawBox(Rect{2, 1, 22, 80}, kScreenFrame);
  s.paint(Rect{22, 2, 1, 78}, kNotice);
  s.put(22, 12, centre(kRowNotice, 58), kNotice);
}

void drawItemBox(int top, int left) { drawBox(Rect{top, left, 3, 16}, kItemBox); }

// An item's place in this list, counted from 1, is the number performMainItem() switches on, so
// BILLING, the fourth, is case 4. Reorder both together. Each text is 14 characters, the inside
// width of a 16-column box.
std::vector<MenuItem> mainItems() {
  return {
      {6, 11, " APPOINTMENTS ", 0, "Appointments Scheduler Calendar"},
      {6, 34, "   PATIENTS   ", 0, "Patient Information, Visit, Medical Data / Account Info. / Patient Recalls"},
      {6, 57, "  INSURANCE   ", 0, "Patient Insurance Claims, Companies"},
      {12, 11, "   BILLING    ", 0, "Billing of Charges and Payments, Invoicing of Pending Accounts"},
      {12, 34, " DEFINITIONS  ", 0, "Procedures, Diagnosis, Medication, Alergies, Physical definitions, Superbill"},
      {12, 57, " HOSP-DOCTOR  ", 0, "Doctor and Hospital Info"},
      {18, 11, "   GENERAL    ", 0, "Checkbook, Word processor, Personal agenda, Report writer"},
      {18, 34, "    SETUP     ", 0, "Setup Menu: Printer, Modem, Appointment, Logo, Graphic adaptor and colors"},
      {18, 57, "     QUIT     ", 0, ""},
  };
}

// Row 24 describes the highlighted item rather than naming keys.
const KeyList kMainKeys{
    .title = "Main menu",
    .items = {
        {.codes = {kUp, kDown, kLeft, kRight}, .label = "Up, Down, Left, Right",
         .help = "move the bar to another box; row 24 says what its item does"},
        {.codes = {kHome, kEnd}, .label = "Home, End", .help = "the first item, the last item (QUIT)"},
        {.codes = {kEnter}, .label = "Enter",
         .help = "starts the highlighted item: a menu of its own, the calendar, another program of the office, "
                 "or QUIT, which ends the program"},
    }};

// The local variable holds the notice open during the chain; it closes when this function is left,
// whether by return or by exception.
void chainWithNotice(const char* notice, int noticeCol, int dotsCol, const char* program) {
  auto window = openLoadingNotice(notice, noticeCol, dotsCol);
  rt().chain(program);
}

// A number outside 1 to 9 does nothing, and MAIN simply waits for the next key.
void performMainItem(int item) {
  switch (item) {
    case 1:
      setDialName("");
      call("SHOW_CAL");
      break;
    case 2: call("PAT_MNU"); break;
    case 3: chainWithNotice("Loading INSURANCE", 31, 49, "VEK_INS"); break;
    case 4: call("BIL_MNU"); break;
    case 5: chainWithNotice("Loading DEFINITIONS", 30, 50, "VEK_DEF"); break;
    case 6: call("DOC_MNU"); break;
    case 7: call("GEN_MNU"); break;
    case 8: chainWithNotice("Loading SETUP MENU", 30, 49, "VEK_SET"); break;
    case 9: call("FINEX"); break;
    default: break;
  }
}

}  // namespace

// The caller must hold the result, or the notice closes at once. The columns are not computed from
// the text: "Loading INSURANCE" has 17 characters, so from column 31 it ends at 47, and the dots
// go at 49.
std::unique_ptr<Window> openLoadingNotice(const char* first, int firstCol, int dotsCol) {
  auto w = std::make_unique<Window>(Rect{24, 1, 1, 80}, kMessage);
  w->text(24, firstCol, first);
  w->text(24, dotsCol, "...");
  return w;
}

MenuField& drawMainMenu(Form& form) {
  Screen& s = scr();
  s.setColour(kScreen);
  s.clear();
  drawTitleRow(s);
  drawFrame(s);
  for (int top : kBoxRows)
    for (int left : kBoxCols) drawItemBox(top, left);
  s.fill(Rect{24, 1, 1, 80}, ' ', kMessage);
  // The status colour is laid down once here, because SHOW_TIME writes its texts into whatever
  // colours row 25 already has.
  s.fill(Rect{25, 1, 1, 80}, ' ', kStatus);
  // The placeholder must be added first: it takes number 1 and makes the menu field 2, the number
  // MAIN selects and tests for.
  form.addPlaceholder();
  MenuField& menu = form.addMenu(mainItems(), kBox, kMessage);
  menu.setDescription(24, 2, 78, kMessage);
  menu.display();
  return menu;
}

// The loop has no exit of its own, so MAIN is left only by an exception thrown from something it
// calls. The screen window is declared first and so is destroyed last, after the form and the key
// strip.
void MAIN() {
  Window screen(Rect{1, 1, 25, 80}, kScreen);
  KeyStrip keys(kMainKeys);
  Form form;
  MenuField& menu = drawMainMenu(form);
  rt().setIdle([] { call("SHOW_TIME"); }, 1);
  scr().cursorOff();
  form.select(2);
  for (;;) {
    form.clearAlerts();
    form.alert(kF2);
    int key = form.accept();
    if (key == kF10) rt().beep();
    // The range includes both ends, and one whose first exceeds its last runs nothing. Field 1,
    // the placeholder, has no action here.
    Form::Range fields = form.fieldsToProcess(key);
    for (int field = fields.first; field <= fields.last; ++field) {
      if (field == 2) performMainItem(menu.chosen());
    }
  }
}

}  // namespace vek
