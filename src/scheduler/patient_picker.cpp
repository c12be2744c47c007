// CAL_SEL: the patient picker over the daily sheet. It pages through
// PATIENT.DAT in name order eight patients at a time, searches as the user
// types the first letters of a last name, dials a patient's home or office
// number, and hands the chosen patient back in the record buffer.
//
// Between keys the file position stands on the patient of the last row shown
// (next() reads the one after it), and every key moves it by at most a page
// and a few records, so that no key costs more on a large file than on a
// small one.
#include "scheduler/patient_picker.h"

#include <algorithm>
#include <string>

#include "data/data_files.h"
#include "frame/globals.h"
#include "frame/procedure_map.h"
#include "runtime/screen/form.h"
#include "runtime/screen/glyphs.h"
#include "runtime/base/keys.h"
#include "runtime/screen/key_strip.h"
#include "runtime/screen/runtime.h"
#include "runtime/keyed/value_types.h"
#include "runtime/base/values.h"
#include "runtime/screen/window.h"

namespace vek {

namespace {

bool chosen = false;

constexpr int kPageRows = 8;
constexpr int kListTop = 9;       // screen row of list row 1
constexpr int kRowFrom = 18;      // the columns of a list row
constexpr int kRowWidth = 47;
constexpr size_t kLocatorSize = 16;
constexpr int kLocatorCol = 28;

constexpr uint8_t kDefault = 0x0E;
constexpr uint8_t kBox = 0x60;
constexpr uint8_t kHeading = 0x07;
constexpr uint8_t kBar = 0x07;
constexpr uint8_t kShadow = 0x07;
constexpr uint8_t kStatus = 0x03;
constexpr uint8_t kNotice = 0x8E;

// The list's box, its heading ruled off from the rows, on a light shade.
constexpr Rect kPickerBox{6, 17, 12, 49};
const BoxStyle kPickerBoxStyle{
    .frame = kSingleFrame, .attr = kBox, .filled = true, .shadow = kLightShadeShadow, .shadowAttr = kShadow};

// The picker's keys: row 24 names the main ones, the help all.
const KeyList kPickerKeys{
    .title = "Patient picker",
    .legend = KeyLegend{},
    .items = {
        {.codes = {kEnter}, .label = "Enter", .help = "takes the highlighted patient into the slot", .labelCol = 2,
         .text = "Select", .textCol = 8},
        {.codes = {kDown, kUp}, .label = glyph::asText(glyph::kArrowDown) + " " + glyph::asText(glyph::kArrowUp),
         .help = "move the bar; at the bottom or top of the page the list scrolls a line", .labelCol = 20,
         .text = "Scroll", .textCol = 24},
        {.codes = {kF4}, .label = "F4", .help = "dials the highlighted patient's home telephone", .labelCol = 36,
         .text = "Dial Home", .textCol = 39},
        {.codes = {kF6}, .label = "F6", .help = "dials the highlighted patient's work telephone", .labelCol = 54,
         .text = "Dial Work", .textCol = 57},
        {.codes = {kF10}, .label = "F10", .help = "leaves without a patient", .labelCol = 72, .text = "Exit",
         .textCol = 76},
        {.codes = {kF2}, .label = "F2", .help = "takes the highlighted patient, as Enter does"},
        {.codes = {kEsc}, .label = "Esc", .help = "leaves without a patient, as F10 does"},
        {.label = "letters",
         .help = "search: each letter goes after \"Patient:\" (up to 16) and the list moves to the first last name "
                 "from there on; names are in capitals"},
        {.codes = {kBackspace}, .label = "Backspace", .help = "takes the last letter of the search back"},
        {.codes = {kPgUp, kPgDn}, .label = "PgUp, PgDn", .help = "the page before, the page after"},
        {.codes = {kCtrlPgUp, kCtrlPgDn}, .label = "Ctrl-PgUp, Ctrl-PgDn",
         .help = "the first page, the last page (Alt-PgUp, Alt-PgDn do the same)"},
    }};

void drawPickerWindow(const Window& w, const KeyStrip& keys) {
  drawBox(kPickerBox, kPickerBoxStyle);
  scr().fill(Rect{7, 18, 1, 47}, ' ', kHeading);
  w.text(7, 19, "Patient:", kHeading);
  w.text(7, 50, "Sx  Birth date", kHeading);
  drawRule(kPickerBox, 8, kDoubleRule, kBox);

  keys.draw();
  scr().paint(Rect{25, 1, 1, 80}, kStatus);
}

void showNoPatients() {
  PATIENT_DAT.clear();
  rt().beep();
  Window line(Rect{24, 1, 1, 80}, kNotice);
  line.text(24, 1, centre("No PATIENT in file - Press any key to Continue ...", 80));
  rt().waitAnyKey();
}

// One list row: the name, the sex and the date of birth of the patient in the
// record buffer.
std::string rowText() {
  std::string row(kRowWidth, ' ');
  row.replace(1, 30, pad(PAT.LAST.text() + ", " + PAT.FIRST.text(), 30));
  row[32] = PAT.SEX.bytes[0];
  row.replace(35, 11, formatDate11(PAT.DOB));
  return row;
}

class Picker {
 public:
  explicit Picker(ListField& list) : list_(list) {}

  void forget() { remembered_ = 0; }
  int rowsInUse() const { return static_cast<int>(std::min<int64_t>(PATIENT_DAT.records(), kPageRows)); }

  void firstPage() {
    PATIENT_DAT.setOrder(PAT_NAME_KEY);
    list_.setRow(1);
    fillPage();
  }
  void lastPage() {
    list_.setRow(rowsInUse());
    if (PATIENT_DAT.eof()) return;
    goToEnd();
    fillPage();
  }
  void pageDown() {
    if (PATIENT_DAT.eof())
      list_.setRow(rowsInUse());
    else
      fillPage();
  }
  void pageUp() {
    if (!backToFirstRow()) {
      list_.setRow(1);
      return;
    }
    PATIENT_DAT.skip(-(kPageRows + 1));  // stops at the start when fewer precede
    fillPage();
  }
  // Down on the last row: one line further, when there is one.
  void scrollDown() {
    if (PATIENT_DAT.eof()) return;
    scr().scroll(listArea(), 1);
    std::move(rows_ + 2, rows_ + kPageRows + 1, rows_ + 1);
    PATIENT_DAT.next();
    showRow(kPageRows);
  }
  // Up on the first row: one line back, when there is one; the position is
  // then again that of the patient on the last row.
  void scrollUp() {
    if (!backToFirstRow()) return;
    PATIENT_DAT.previous();
    scr().scroll(listArea(), -1);
    std::move_backward(rows_ + 1, rows_ + kPageRows, rows_ + kPageRows + 1);
    showRow(1);
    PATIENT_DAT.skip(kPageRows - 1);
  }
  // Reads the patient under the bar into the record buffer, by the record
  // the row was drawn from, and stands the file on it. False, with the reason
  // on row 24, the buffer blank and the position back on the last row, when
  // that read failed or found another patient than the row names: nothing is
  // then to be dialed or booked.
  bool readHighlighted() {
    const ShownRow& row = rows_[list_.row()];
    if (row.record != 0 && PATIENT_DAT.getRecord(row.record) && PAT.PAT_ID.get() == row.patient) return true;
    std::string why = PATIENT_DAT.storageFailed() ? PATIENT_DAT.errorText()
                                                  : "This patient was changed or removed at another desk";
    PATIENT_DAT.clear();
    if (shown_ > 0) PATIENT_DAT.getRecord(rows_[shown_].record);
    PATIENT_DAT.clear();
    rt().message(why);
    return false;
  }
  // Dials the highlighted patient's home or office number, then shows the
  // same page again with the bar where it was.
  void dial(bool home) {
    if (!readHighlighted()) return;
    DIAL_PHONE = home ? PAT.PHON_HOME.get() : PAT.PHON_WORK.get();
    setDialName(PAT.FIRST.text() + " " + PAT.LAST.text());
    if (digits(DIAL_PHONE).size() >= 3) call("COMM1");
    PATIENT_DAT.skip(-list_.row());
    fillPage();
  }

  // The locator follows every key of the list but the ones that leave it or
  // dial; a key that is neither a character nor Backspace empties it.
  void updateLocator(int key) {
    if (isPrintable(key)) {
      if (locator_.size() < kLocatorSize) locator_.push_back(static_cast<char>(key));
    } else if (key == kBackspace) {
      if (!locator_.empty()) locator_.pop_back();
    } else {
      locator_.clear();
    }
    scr().put(7, kLocatorCol, pad(locator_, kLocatorSize), kHeading);
    scr().setCursor(7, kLocatorCol + static_cast<int>(locator_.size()));
    PAT.LAST = locator_;
    if (!locator_.empty()) search();
  }

 private:
  static Rect listArea() { return Rect{kListTop, kRowFrom, kPageRows, kRowWidth}; }

  // Moves the position back onto the patient on row 1 when some patient
  // precedes it; otherwise leaves the position where it was and says so.
  bool backToFirstRow() {
    PATIENT_DAT.skip(-(shown_ - 1));
    if (!PATIENT_DAT.bof()) return true;
    PATIENT_DAT.skip(shown_ - 1);
    return false;
  }

  void showRow(int row) {
    scr().put(kListTop + row - 1, kRowFrom, rowText(), kBox);
    rows_[row] = ShownRow{PATIENT_DAT.position(), PAT.PAT_ID.get()};
    if (remembered_ && PATIENT_DAT.position() == remembered_) list_.setRow(row);
  }

  // Fills the page from the patient after the file position; when fewer than
  // a page remain it shows the last page of the file instead, so that a page
  // is always full.
  void fillPage() {
    int rows = readPage();
    if (rows < kPageRows && PATIENT_DAT.records() > rows) {
      PATIENT_DAT.skip(-kPageRows);  // onto the patient before the last page, or the start
      rows = readPage();
    }
    shown_ = rows;
    for (int row = rows + 1; row <= kPageRows; ++row)
      scr().put(kListTop + row - 1, kRowFrom, std::string(kRowWidth, ' '), kBox);
    PATIENT_DAT.clear();
  }
  // Reads and shows up to a page. A read that runs off the end leaves the
  // position past the last patient; it is put back onto that patient.
  int readPage() {
    int rows = 0;
    while (rows < kPageRows) {
      if (!PATIENT_DAT.next()) {
        PATIENT_DAT.skip(-1);
        break;
      }
      showRow(++rows);
    }
    return rows;
  }

  // Places the position after the last patient: at a key value above every
  // name the file can hold.
  void goToEnd() {
    PATIENT_DAT.clear();
    PAT.LAST.set(std::string(PAT.LAST.size(), '\xFF'));
    (void)PAT.ACCT_ID.set(maxOfDigits(PAT.ACCT_ID.digits()));
    (void)PAT.PAT_ID.set(maxOfDigits(PAT.PAT_ID.digits()));
    PATIENT_DAT.setOrderAt(PAT_NAME_KEY);
  }

  // The page starts with the first patient whose key is not less than the
  // locator, or ends with the last patient of the file, and the bar goes to
  // that patient.
  void search() {
    PATIENT_DAT.clear();
    PAT.LAST = locator_;
    PATIENT_DAT.setOrderAt(PAT_NAME_KEY);
    if (!PATIENT_DAT.next()) PATIENT_DAT.previous();
    remembered_ = PATIENT_DAT.position();
    PATIENT_DAT.skip(-1);
    fillPage();
  }

  // The record each row of the page was drawn from and the patient it names.
  struct ShownRow {
    int64_t record = 0;
    int64_t patient = 0;
  };
  ListField& list_;
  ShownRow rows_[kPageRows + 1];  // rows 1 to kPageRows
  int shown_ = 0;           // patients on the page
  int64_t remembered_ = 0;  // the record the next fill puts the bar on
  std::string locator_;
};

}  // namespace

bool patientChosen() { return chosen; }

void CAL_SEL() {
  chosen = false;
  // A file that cannot be read is not an empty one.
  int64_t records = PATIENT_DAT.records();
  if (records == 0 && PATIENT_DAT.storageFailed()) {
    rt().message(PATIENT_DAT.errorText());
    return;
  }
  if (records == 0) {
    showNoPatients();
    return;
  }
  const int16_t action = ACTION;
  Window w(Rect{6, 1, 20, 80}, kDefault, false);
  KeyStrip keys(kPickerKeys);
  drawPickerWindow(w, keys);
  scr().cursorOff();
  Form form;
  ListField& list = form.addList(kListTop, kPageRows, kRowFrom, kRowFrom + kRowWidth - 1, kBar);
  Picker picker(list);
  picker.firstPage();
  for (;;) {
    list.setRowsInUse(picker.rowsInUse());
    ACTION = action;
    picker.forget();
    form.clearAlerts();
    for (int key : {kF4, kF6, kF10, kF2, kEsc}) form.alert(key);
    int key = form.accept();
    switch (key) {
      case kF10:
      case kEsc:
        return;
      case kEnter:
      case kF2:
        if (!picker.readHighlighted()) continue;
        chosen = true;
        return;
      case kF4:
      case kF6:
        picker.dial(key == kF4);
        continue;
      case kDown:
        if (list.row() == kPageRows) picker.scrollDown();
        break;
      case kUp:
        if (list.row() == 1) picker.scrollUp();
        break;
      case kPgDn: picker.pageDown(); break;
      case kPgUp: picker.pageUp(); break;
      case kCtrlPgUp: picker.firstPage(); break;
      case kCtrlPgDn: picker.lastPage(); break;
      default: break;
    }
    picker.updateLocator(key);
  }
}

}  // namespace vek
