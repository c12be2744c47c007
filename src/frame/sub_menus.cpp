// GEN_MNU, PAT_MNU, BIL_MNU and DOC_MNU: the pull-down menus that drop from
// four boxes of the main menu. They are one procedure over a table: each entry
// says where the box lies, how its shadow is drawn and what its items do.
#include "frame/sub_menus.h"

#include <cctype>
#include <string>
#include <vector>

#include "frame/main_menu.h"
#include "frame/procedure_map.h"
#include "runtime/screen/form.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "runtime/screen/key_strip.h"
#include "runtime/screen/runtime.h"
#include "runtime/screen/window.h"

namespace vek {

namespace {

constexpr uint8_t kBox = 0x30;
constexpr uint8_t kBar = 0x0F;
constexpr uint8_t kMessage = 0x0E;
constexpr uint8_t kShadow = 0x10;
constexpr uint8_t kBlankShadow = 0x07;
// The 14 characters of an item's text plus one frame column on each side.
constexpr int kBoxWidth = 16;

// The box of a sub-menu stands on full blocks, or on blanks in grey on black.
const BoxStyle kSolidShadowBox{
    .frame = kSingleFrame, .attr = kBox, .filled = true, .shadow = kBlockShadow, .shadowAttr = kShadow};
const BoxStyle kBlankShadowBox{.frame = kSingleFrame,
                               .attr = kBox,
                               .filled = true,
                               .shadow = kBlankSideShadow,
                               .shadowAttr = kShadow,
                               .shadowSideAttr = kBlankShadow};

// kChain hands the target to rt().chain(), kRun hands it to rt().run() as a batch file, and kCall
// calls a procedure of this program through the procedure map.
enum class Action { kChain, kRun, kCall };

// Both columns are set by hand for the text: "Loading AGENDA" has 14 characters, so from column 32
// it ends at 45 and the dots start at 47. A new text needs new columns.
struct Notice {
  const char* text;
  int col;
  int dotsCol;
};

// Only a kCall item may go without a notice, because perform() opens one for the other actions
// without testing the text. hotKey is written as a capital; keysOf() adds the small letter.
struct SubItem {
  const char* text;  // 14 characters
  char hotKey;
  const char* description;
  Action action;
  const char* target;  // program, batch file or procedure
  Notice notice;       // text nullptr: none
};

// boxTop and boxLeft repeat the corner of the main menu box that the sub-menu drops from, such as
// 5,33 for PATIENTS. The window must cover the box, its shadow and row 24, where the descriptions
// go. box is a reference, so the style must outlive the menu.
struct SubMenu {
  const char* title;
  Rect window;
  int boxTop, boxLeft;
  const BoxStyle& box;
  std::vector<SubItem> items;
};

const SubMenu kGeneral{
    "GENERAL menu", Rect{17, 2, 8, 78}, 17, 10, kSolidShadowBox,
    {
        {"  Checkbook   ", 'C', "Personal and Office CHECKING", Action::kRun, "CHKBOOK.BAT",
         {"Loading CHECKBOOK", 30, 49}},
        {" Word process.", 'W', "Word processor", Action::kRun, "WP.BAT", {"Loading WORD PROCESSOR", 28, 51}},
        {"    Agenda    ", 'A', "AGENDA - Personal information", Action::kChain, "VEK_AGD",
         {"Loading AGENDA", 32, 47}},
        {" Report writer", 'R', "", Action::kRun, "RW.BAT", {"Loading REPORT WRITER", 29, 51}},
    }};

const SubMenu kPatients{
    "PATIENTS menu", Rect{5, 2, 20, 78}, 5, 33, kSolidShadowBox,
    {
        {"   Patients   ", 'P', "Update PATIENT file  -  personal and medical information", Action::kChain,
         "VEK_PAT", {"Loading PATIENTS", 31, 48}},
        {"   Accounts   ", 'A', "Account file update and information, payments, ledger", Action::kChain,
         "VEK_ACC", {"Loading PATIENT ACCOUNTS", 27, 52}},
        {"   Recalls    ", 'R', "", Action::kCall, "PAT_RCL", {nullptr, 0, 0}},
    }};

const SubMenu kBilling{
    "BILLING menu", Rect{11, 2, 14, 78}, 11, 10, kBlankShadowBox,
    {
        {" Billing .... ", 'B', "Bill all pending accounts", Action::kChain, "VEK_BIL",
         {"Loading Pending Accounts", 27, 52}},
        {" Invoicing .. ", 'I', "Print billed account invoices", Action::kChain, "VEK_INV",
         {"Loading Billed Accounts", 28, 52}},
    }};

const SubMenu kDoctors{
    "HOSP-DOCTOR menu", Rect{11, 2, 14, 78}, 11, 56, kBlankShadowBox,
    {
        {" Doctor info  ", 'D', "Doctor information, expenses, ledger", Action::kChain, "VEK_DOC",
         {"Loading DOCTOR INFORMATION", 26, 53}},
        {"   Hospital   ", 'H', "Hospitals Information - used for INSURANCE forms ", Action::kChain, "VEK_HOS",
         {"Loading HOSPITAL INFO", 29, 51}},
    }};

// The height follows the item count: the four items of GENERAL give 6 rows, 17 to 22.
void drawBoxAndShadow(const SubMenu& m) {
  int items = static_cast<int>(m.items.size());
  drawBox(Rect{m.boxTop, m.boxLeft, items + 2, kBoxWidth}, m.box);
}

// Items take successive rows inside the frame, in table order, so the number chosen() returns is
// the item's place in m.items counted from 1. For GENERAL they lie on rows 18 to 21, from column
// 11.
std::vector<MenuItem> menuItems(const SubMenu& m) {
  std::vector<MenuItem> items;
  int row = m.boxTop + 1;
  for (const SubItem& it : m.items) items.push_back({row++, m.boxLeft + 1, it.text, it.hotKey, it.description});
  return items;
}

// The menu's keys, its items' letters among them; row 24 describes the
// highlighted item rather than naming keys.
KeyList keysOf(const SubMenu& m) {
  KeyList keys{.title = m.title, .items = {}};
  keys.items.push_back({.codes = {kUp, kDown}, .label = "Up, Down", .help = "move the bar"});
  keys.items.push_back({.codes = {kHome, kEnd}, .label = "Home, End", .help = "the first item, the last item"});
  keys.items.push_back({.codes = {kEnter}, .label = "Enter", .help = "chooses the highlighted item"});
  for (const SubItem& it : m.items) {
    // The menu text is padded for display, so the blanks around it are cut for the help: "
    // Patients   " becomes "Patients". A text of blanks alone would end up empty, since npos + 1
    // wraps to 0.
    std::string name(it.text);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(" .") + 1);  // "Billing .... " is Billing
    std::string description = clip(it.description);
    // Both cases of the letter are listed, 'P' and 'p' for Patients. An item without a
    // description, such as Report writer, shows its name alone, with no colon after it.
    keys.items.push_back({.codes = {it.hotKey, std::tolower(it.hotKey)},
                          .label = std::string(1, it.hotKey),
                          .help = description.empty() ? name : name + ": " + description});
  }
  keys.items.push_back({.codes = {kF10, kEsc, kLeft, kRight}, .label = "F10, Esc, Left, Right",
                        .help = "close the menu"});
  return keys;
}

// A kCall item returns early, before any notice is opened; PAT_RCL is the one such target in these
// tables.
void perform(const SubItem& item) {
  if (item.action == Action::kCall) {
    call(item.target);
    return;
  }
  // The notice goes when the program could not start or the batch file is done.
  auto notice = openLoadingNotice(item.notice.text, item.notice.col, item.notice.dotsCol);
  if (item.action == Action::kChain)
    rt().chain(item.target);
  else
    rt().run(item.target);
}

// Shows one sub-menu and stays in it until a closing key. The window opens before anything is
// drawn, so that what the box and row 24 cover can come back when it closes on return.
void runSubMenu(const SubMenu& m) {
  // The background is left unpainted because this window is much larger than the box, and the main
  // menu should stay visible around it.
  Window window(m.window, kBox, /*paintBackground=*/false);
  KeyStrip keys(keysOf(m));
  drawBoxAndShadow(m);
  scr().fill(Rect{24, 2, 1, 78}, ' ', kMessage);
  Form form;
  // As in the main menu, the placeholder takes number 1 so that the menu is field 2. Here field 1
  // also has a use: it is where Esc is caught.
  form.addPlaceholder();
  MenuField& menu = form.addMenu(menuItems(m), kBox, kBar);
  menu.setDescription(24, 3, 76, kMessage);
  menu.display();
  scr().cursorOff();
  form.select(2);
  for (;;) {
    form.clearAlerts();
    for (int key : {kF10, kF2, kRight, kLeft}) form.alert(key);
    int key = form.accept();
    // These keys close the menu before any field is processed, so the highlighted item isn't
    // carried out.
    if (key == kF10 || key == kLeft || key == kRight) return;
    Form::Range fields = form.fieldsToProcess(key);
    for (int field = fields.first; field <= fields.last; ++field) {
      // Fields run in ascending order, so on Esc this return comes before field 2 could start an
      // item.
      if (field == 1 && key == kEsc) return;
      if (field == 2) {
        int chosen = menu.chosen();
        // chosen() counts from 1 and the vector from 0: the third item of PATIENTS is m.items[2],
        // Recalls. The test keeps 0 or a number past the end from indexing the vector. When
        // perform() returns, the menu is still open and waits for the next key.
        if (chosen >= 1 && chosen <= static_cast<int>(m.items.size())) perform(m.items[chosen - 1]);
      }
    }
  }
}

}  // namespace

// These four take no arguments because the procedure table wraps them with plain(); the main menu
// reaches them by name.
void GEN_MNU() { runSubMenu(kGeneral); }
void PAT_MNU() { runSubMenu(kPatients); }
void BIL_MNU() { runSubMenu(kBilling); }
void DOC_MNU() { runSubMenu(kDoctors); }

}  // namespace vek
