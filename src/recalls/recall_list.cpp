// PAT_RCL: the recall list. It marks every patient whose last appointment lies
// in the chosen range with a recall in RECALLS.DAT, lists the recalls of the
// range a page of twelve at a time, and from there prints letters and address
// labels, dials a patient, and unmarks a recall once it has been dealt with.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/data_files.h"
#include "frame/globals.h"
#include "frame/procedure_map.h"
#include "frame/procedures.h"
#include "recalls/label.h"
#include "recalls/recall_support.h"
#include "runtime/form.h"
#include "runtime/keys.h"
#include "runtime/runtime.h"
#include "runtime/values.h"
#include "runtime/window.h"

namespace vek {

namespace {

constexpr uint8_t kScreen = 0x0E;
constexpr uint8_t kFrame = 0x17;
constexpr uint8_t kBox = 0x70;
constexpr uint8_t kCell = 0x30;
constexpr uint8_t kCellEdge = 0x73;  // the half blocks that edge the cyan columns
constexpr uint8_t kShadow = 0x10;
constexpr uint8_t kBar = 0x1F;
constexpr uint8_t kKeyName = 0x70;
constexpr uint8_t kBlink = 0x8E;
constexpr uint8_t kBright = 0x0F;

constexpr int kPageRows = 12;
constexpr int kFirstListRow = 7;
constexpr int kListFrom = 9, kListTo = 72;
// The three cyan columns of a list row: name, date, identifier.
constexpr int kBands[3][2] = {{10, 41}, {43, 54}, {56, 71}};

struct RecallEntry {
  int64_t record;   // record number in RECALLS.DAT
  int64_t patient;  // RCL:PAT_ID
  int32_t date;     // RCL:DATE
};

// ---- Files ----------------------------------------------------------------

// Opens what the visit needs and closes it again on every way out, a restart
// from the printer prompt included. PATIENT.DAT is normally open from the
// start of the run and is left that way.
class VisitFiles {
 public:
  ~VisitFiles() {
    RECALLS_DAT.close();
    if (openedPatients_) PATIENT_DAT.close();
  }
  // False (with the reason shown) when the list cannot be worked.
  bool open() {
    if (!PATIENT_DAT.isOpen()) {
      if (PATIENT_DAT.open() != kErrNone) return failed(PATIENT_DAT);
      openedPatients_ = true;
    }
    if (RECALLS_DAT.open() == kErrNotFound) {
      if (RECALLS_DAT.create() != kErrNone) return failed(RECALLS_DAT);
      RECALLS_DAT.open();
    }
    if (RECALLS_DAT.error() != kErrNone) return failed(RECALLS_DAT);
    return true;
  }

 private:
  static bool failed(const KeyedFile& f) {
    rt().message(f.errorText());
    return false;
  }
  bool openedPatients_ = false;
};

// The writes of one search form one transaction, which is both faster and
// leaves no half-done search behind.
class Hold {
 public:
  explicit Hold(KeyedFile& f) : file_(f) { file_.hold(); }
  ~Hold() { file_.release(); }

 private:
  KeyedFile& file_;
};

// ---- Drawing --------------------------------------------------------------

void drawKeyLine(Screen& s) {
  struct Key { int col; const char* text; bool name; };
  static const Key keys[] = {
      {2, "Del", true},  {6, "Unmark", false},       {13, "F3", true}, {16, "Print Letter", false},
      {29, "F5", true},  {32, "Print Label", false}, {44, "F4", true}, {47, "Dial Home", false},
      {57, "F6", true},  {60, "Dial Office", false}, {72, "F10", true}, {76, "Exit", false},
  };
  s.fill(Rect{24, 1, 1, 80}, ' ', kScreen);
  for (const Key& k : keys) s.put(24, k.col, k.text, k.name ? kKeyName : kScreen);
}

void drawScreen() {
  Screen& s = scr();
  s.fill(Rect{1, 1, 24, 80}, ' ', kScreen);
  s.put(1, 1, std::string(23, '\xB0'), kScreen);
  s.putChar(1, 24, 0x10, kScreen);
  s.putChar(1, 58, 0x11, kScreen);
  s.put(1, 59, std::string(22, '\xB0'), kScreen);
  s.put(1, 27, "P A T I E N T   R E C A L L S", kScreen);
  s.put(2, 1, std::string(80, '_'), kScreen);

  s.fill(Rect{3, 1, 20, 80}, ' ', kFrame);
  for (int r = 3; r <= 22; ++r) {
    uint8_t side = r == 7 ? 0x19 : r == 18 ? 0x18 : 0xB3;
    s.putChar(r, 1, side, kFrame);
    s.putChar(r, 80, side, kFrame);
  }

  s.fill(Rect{5, 9, 15, 64}, ' ', kBox);
  s.put(4, 8, "\xDA" + std::string(64, '\xC4') + "\xBF", kBox);
  for (int r = 5; r <= 19; ++r) {
    s.putChar(r, 8, 0xB3, kBox);
    s.putChar(r, 73, 0xB3, kBox);
  }
  s.put(20, 8, "\xC0" + std::string(64, '\xC4') + "\xD9", kBox);
  for (int r = 5; r <= 20; ++r) s.putChar(r, 74, 0xDB, kShadow);
  s.put(21, 9, std::string(66, '\xDF'), kShadow);

  s.put(5, 10, "_Patient " + std::string(23, '_') + " _Last Appmnt___SS No / ID" + std::string(4, '_'), kBox);
  for (const auto& band : kBands) {
    int width = band[1] - band[0] + 1;
    s.put(6, band[0], std::string(width, '\xDC'), kCellEdge);
    s.put(19, band[0], std::string(width, '\xDF'), kCellEdge);
  }
  s.put(22, 58, "Recalls:", kFrame);
  s.put(23, 1, std::string(80, '\xDC'), kScreen);
  drawKeyLine(s);
}

// One list row: the patient's name, the recall's date and the identifier in
// their cyan columns, or nothing.
void drawRow(int row, const std::string& name, int32_t date, const std::string& id) {
  std::string line(kListTo - kListFrom + 1, ' ');
  line.replace(11 - kListFrom, 30, pad(name, 30));
  line.replace(44 - kListFrom, 11, date ? formatDate11(date) : std::string(11, ' '));
  line.replace(58 - kListFrom, 13, rightAlign(id, 13));
  int screenRow = kFirstListRow + row - 1;
  scr().put(screenRow, kListFrom, line, kBox);
  for (const auto& band : kBands) scr().paint(Rect{screenRow, band[0], 1, band[1] - band[0] + 1}, kCell);
}

void blankRows() {
  for (int row = 1; row <= kPageRows; ++row) drawRow(row, "", 0, "");
}

std::string listName(const PatientRecord& p) { return p.LAST.text() + ", " + std::string(p.FIRST.raw()); }

void showEmptyNotice(int32_t from, int32_t to) {
  Window w(Rect{24, 1, 1, 80}, kScreen);
  w.text(24, 2, "NO RECALLS between");
  w.text(24, 21, formatDate11(from));
  w.text(24, 33, "and");
  w.text(24, 37, formatDate11(to));
  w.text(24, 49, "- Press any key to continue");
  w.text(24, 77, "...");
  scr().paint(Rect{24, 2, 1, 46}, kBright);
  rt().beep();
  rt().waitAnyKey();
}

// ---- The search -----------------------------------------------------------

// Gives every patient last seen in the range who has no recall yet a recall
// dated with that last appointment; recalls already there stay as stored.
void searchForRecalls() {
  Window notice(Rect{24, 1, 1, 80}, kScreen);
  notice.text(24, 21, "...", kBlink);
  notice.text(24, 25, "Checking PATIENT file for Recalls");
  notice.text(24, 59, "...", kBlink);
  rt().present();

  const int64_t total = std::max<int64_t>(1, PATIENT_DAT.records());
  int64_t read = 0;
  int shownPercent = -1;
  Hold hold(RECALLS_DAT);
  PATIENT_DAT.setOrder(PAT_PAT_KEY);
  while (!PATIENT_DAT.eof() && PATIENT_DAT.next()) {
    int percent = static_cast<int>(++read * 100 / total);
    if (percent != shownPercent) {
      char text[24];
      std::snprintf(text, sizeof text, "%3d%% checked", std::min(percent, 100));
      notice.text(24, 63, text);
      rt().present();
      shownPercent = percent;
    }
    int32_t last = PAT.LAST_APPT;
    // A patient never seen has no last appointment to lie in any range.
    if (last == 0 || !inRecallRange(last)) continue;
    if (!RCL.PAT_ID.set(PAT.PAT_ID)) continue;
    if (RECALLS_DAT.get(RCL_PAT_KEY)) continue;
    RCL.DATE = last;
    if (!RECALLS_DAT.add()) {
      RECALLS_DAT.release();
      rt().stop("Cannot add a recall to RECALLS.DAT: " + RECALLS_DAT.errorText());
    }
  }
}

// ---- The visit ------------------------------------------------------------

class RecallVisit {
 public:
  explicit RecallVisit(ListField& list) : list_(list) {}

  // Reads the recalls dated in the range, in patient order, onto the first page.
  void load() {
    blankRows();
    entries_.clear();
    RCL.DATE = FROM_DATE;
    RECALLS_DAT.setOrderAt(RCL_RCL_KEY);
    while (!RECALLS_DAT.eof() && RECALLS_DAT.next()) {
      if (RCL.DATE > TO_DATE) break;
      entries_.push_back(RecallEntry{RECALLS_DAT.position(), RCL.PAT_ID, RCL.DATE});
    }
    std::sort(entries_.begin(), entries_.end(), [](const RecallEntry& a, const RecallEntry& b) {
      return a.patient != b.patient ? a.patient < b.patient : a.record < b.record;
    });
    top_ = 1;
    draw();
  }

  void draw() {
    if (top_ > count() - (kPageRows - 1)) top_ = count() - (kPageRows - 1);
    if (top_ < 1) top_ = 1;
    for (int row = 1; row <= kPageRows; ++row) {
      int index = top_ + row - 2;
      if (index >= count()) {
        drawRow(row, "", 0, "");
        continue;
      }
      const RecallEntry& e = entries_[index];
      // A recall whose patient has gone keeps its row, without a name.
      std::string name = readPatient(e.patient) ? listName(PAT) : "";
      drawRow(row, name, e.date, digits(e.patient));
    }
    scr().put(22, 67, formatNumber(count(), 4), kFrame);
    list_.setRowsInUse(std::min(kPageRows, count() - top_ + 1));
    highlight(list_.row());
  }

  bool empty() const { return entries_.empty(); }

  // The keys of the list; false for a key the list does not handle.
  bool handle(int key) {
    switch (key) {
      case kDel: unmark(); break;
      case kDown:
        if (list_.row() == kPageRows && top_ <= count() - kPageRows) {
          scr().scroll(listArea(), 1);
          ++top_;
        }
        break;
      case kUp:
        if (list_.row() == 1 && top_ > 1) {
          --top_;
          scr().scroll(listArea(), -1);
        }
        break;
      case kPgDn:
        if (top_ == count() - (kPageRows - 1)) highlight(kPageRows);
        top_ += kPageRows;
        break;
      case kCtrlPgDn:
        top_ = count() - (kPageRows - 1);
        highlight(kPageRows);
        break;
      case kPgUp:
        if (top_ == 1) highlight(1);
        top_ -= kPageRows;
        break;
      case kCtrlPgUp:
        top_ = 1;
        highlight(1);
        break;
      case kF3:
        call("PRNREADY");
        call("MAIL_MERGE");
        break;
      case kF5: printLabel(); break;
      case kF4: dial(true); break;
      case kF6: dial(false); break;
      case kF2: break;
      default: return false;
    }
    draw();
    return true;
  }

 private:
  int count() const { return static_cast<int>(entries_.size()); }
  static Rect listArea() { return Rect{kFirstListRow, kListFrom, kPageRows, kListTo - kListFrom + 1}; }
  // The bar stays on the rows in use.
  void highlight(int row) { list_.setRow(std::clamp(row, 1, std::max(1, list_.rowsInUse()))); }
  const RecallEntry& highlighted() const { return entries_[top_ + list_.row() - 2]; }

  void unmark() {
    const RecallEntry e = highlighted();
    if (RECALLS_DAT.getRecord(e.record) && !RECALLS_DAT.remove())
      rt().stop("Cannot delete a recall from RECALLS.DAT: " + RECALLS_DAT.errorText());
    entries_.erase(entries_.begin() + (top_ + list_.row() - 2));
    blankRows();
  }

  void printLabel() {
    if (!readPatient(highlighted().patient)) {
      rt().message("The patient of this recall is not in the PATIENT file");
      return;
    }
    std::string label = labelBytes(addresseeOf(PAT));
    call("PRNREADY");
    Printer& printer = rt().printer();
    if (!printer.openReport()) {
      rt().message("Cannot print the label: " + printer.lastError());
      return;
    }
    printer.print(label);
    if (!printer.closeReport()) rt().message("The label was not printed: " + printer.lastError());
  }

  void dial(bool home) {
    if (!readPatient(highlighted().patient)) return;
    DIAL_PHONE = home ? PAT.PHON_HOME : PAT.PHON_WORK;
    setDialName(PAT.FIRST.text() + " " + std::string(PAT.LAST.raw()));
    if (digits(DIAL_PHONE).size() < 3) return;
    call("COMM1");
  }

  ListField& list_;
  std::vector<RecallEntry> entries_;
  int top_ = 1;
};

bool patientFileExists() {
  std::error_code ec;
  return std::filesystem::exists(PATIENT_DAT.path(), ec);
}

}  // namespace

void PAT_RCL() {
  // PATIENT.DAT stays open from the start of the run, so its absence shows on
  // disk rather than in an open's error code.
  if (!patientFileExists()) {
    showEmptyNotice(0, 0);
    return;
  }
  VisitFiles files;
  if (!files.open()) return;

  Window screen(Rect{1, 1, 24, 80}, kScreen);
  drawScreen();
  blankRows();
  scr().put(22, 67, formatNumber(0, 4), kFrame);
  scr().cursorOff();
  call("LGR_DAT");
  searchForRecalls();

  Form form;
  form.addPlaceholder();
  ListField& list = form.addList(kFirstListRow, kPageRows, kListFrom, kListTo, kBar);
  for (int key : {kF2, kF3, kF4, kF5, kF6, kF10}) form.alert(key);
  RecallVisit visit(list);
  for (;;) {
    int key = form.accept();
    if (form.lastField() == 1) {
      // The hidden first field: reached at the start and after Esc.
      visit.load();
      continue;
    }
    if (key == kF10) return;
    static const int kListKeys[] = {kF2, kF3, kF4, kF5, kF6, kDel, kUp, kDown, kPgUp, kPgDn, kCtrlPgUp, kCtrlPgDn};
    if (std::find(std::begin(kListKeys), std::end(kListKeys), key) == std::end(kListKeys)) continue;
    if (visit.empty()) {
      showEmptyNotice(FROM_DATE, TO_DATE);
      return;
    }
    visit.handle(key);
  }
}

}  // namespace vek
