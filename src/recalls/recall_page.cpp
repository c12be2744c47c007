#include "recalls/recall_page.h"

#include <algorithm>
#include <string>

#include "data/data_files.h"
#include "frame/globals.h"
#include "frame/procedure_map.h"
#include "recalls/label.h"
#include "recalls/recall_support.h"
#include "runtime/base/keys.h"
#include "runtime/screen/runtime.h"
#include "runtime/base/values.h"

namespace vek {

namespace {

constexpr uint8_t kBox = 0x70;
constexpr uint8_t kCell = 0x30;
constexpr uint8_t kFrame = 0x17;

// One list row: the patient's name, the recall's date and the identifier in
// their cyan columns, or nothing.
void drawRow(int row, const std::string& name, int32_t date, const std::string& id) {
  std::string line(kRecallToCol - kRecallFromCol + 1, ' ');
  line.replace(11 - kRecallFromCol, 30, pad(name, 30));
  line.replace(44 - kRecallFromCol, 11, date ? formatDate11(date) : std::string(11, ' '));
  line.replace(58 - kRecallFromCol, 13, rightAlign(id, 13));
  int screenRow = kRecallFirstRow + row - 1;
  scr().put(screenRow, kRecallFromCol, line, kBox);
  for (const auto& band : kRecallBands) scr().paint(Rect{screenRow, band[0], 1, band[1] - band[0] + 1}, kCell);
}

std::string listName(const PatientRecord& p) { return p.LAST.text() + ", " + std::string(p.FIRST.raw()); }

}  // namespace

void blankRecallRows() {
  for (int row = 1; row <= kRecallRows; ++row) drawRow(row, "", 0, "");
}

Rect RecallPage::area() {
  return Rect{kRecallFirstRow, kRecallFromCol, kRecallRows, kRecallToCol - kRecallFromCol + 1};
}

void RecallPage::load() {
  blankRecallRows();
  entries_ = recallsOfRange();
  top_ = 1;
  draw();
}

void RecallPage::draw() {
  if (top_ > count() - (kRecallRows - 1)) top_ = count() - (kRecallRows - 1);
  if (top_ < 1) top_ = 1;
  std::string unreadable;  // why a name could not be read, told once the page is drawn
  for (int row = 1; row <= kRecallRows; ++row) {
    int index = top_ + row - 2;
    if (index >= count()) {
      drawRow(row, "", 0, "");
      continue;
    }
    const RecallEntry& e = entries_[index];
    // A recall whose patient has gone keeps its row, without a name; so does
    // one whose patient cannot be read now, and the desk is told why.
    std::string name = readPatient(e.patient) ? listName(PAT) : "";
    if (name.empty() && PATIENT_DAT.storageFailed() && unreadable.empty()) unreadable = PATIENT_DAT.errorText();
    // An identifier too wide for its 13 positions (a negative one of 13
    // digits) shows as '*'s: cutting off its sign would show another patient.
    drawRow(row, name, e.date, formatNumber(e.patient, 13));
  }
  scr().put(22, 67, formatNumber(count(), 4), kFrame);
  list_.setRowsInUse(std::min(kRecallRows, count() - top_ + 1));
  highlight(list_.row());
  if (unreadable.empty())
    told_.clear();
  else
    tellUnreadable(unreadable, false);
}

// Every key redraws the page: with the server away, a reason told once (by
// the page, or by F5 just before it) is not told again at each key.
void RecallPage::tellUnreadable(const std::string& why, bool always) {
  if (!always && why == told_) return;
  told_ = why;
  tell(why);
}

// The reason stands on row 24 (and the rows above when it is long) until the
// next key, which it does not take: a key typed before it showed (Down on
// the way to a row, then F5) must move the bar as the desk meant, or the
// label of the row above would be printed.
void RecallPage::tell(const std::string& why) {
  notice_.reset();
  notice_ = rt().notice(why);
}

void RecallPage::clearNotice() { notice_.reset(); }

// The bar stays on the rows in use.
void RecallPage::highlight(int row) { list_.setRow(std::clamp(row, 1, std::max(1, list_.rowsInUse()))); }

bool RecallPage::handle(int key) {
  const int lastTop = count() - (kRecallRows - 1);  // the top of the last page
  switch (key) {
    case kDel: unmark(); break;
    case kDown:
      if (list_.row() == kRecallRows && top_ <= count() - kRecallRows) {
        scr().scroll(area(), 1);
        ++top_;
      }
      break;
    case kUp:
      if (list_.row() == 1 && top_ > 1) {
        --top_;
        scr().scroll(area(), -1);
      }
      break;
    case kPgDn:
      if (top_ == lastTop) highlight(kRecallRows);
      top_ += kRecallRows;
      break;
    case kCtrlPgDn:
      top_ = lastTop;
      highlight(kRecallRows);
      break;
    case kPgUp:
      if (top_ == 1) highlight(1);
      top_ -= kRecallRows;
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

namespace {

[[noreturn]] void unmarkFailed() {
  std::string why = RECALLS_DAT.errorText();
  RECALLS_DAT.abandonHold();
  rt().stop(why);
}

}  // namespace

// The recall goes under a hold: read again by its number and deleted only if
// it is still this patient's, so a recall that another desk deleted meanwhile
// is simply gone from the list, and nothing else is ever deleted in its place.
void RecallPage::unmark() {
  const RecallEntry e = highlighted();
  RECALLS_DAT.hold();
  if (RECALLS_DAT.error() != kErrNone) unmarkFailed();
  if (RECALLS_DAT.getRecord(e.record)) {
    if (RCL.PAT_ID.get() == e.patient && !RECALLS_DAT.remove() && RECALLS_DAT.error() != kErrNoRecord)
      unmarkFailed();
  } else if (RECALLS_DAT.error() != kErrNoRecord) {
    unmarkFailed();
  }
  RECALLS_DAT.release();
  if (RECALLS_DAT.error() != kErrNone) rt().stop(RECALLS_DAT.errorText());
  entries_.erase(entries_.begin() + (top_ + list_.row() - 2));
  blankRecallRows();
}

// Nothing is printed or dialed for a patient who could not be read; the desk
// is told why.
void RecallPage::tellNotRead() {
  if (PATIENT_DAT.storageFailed())
    tellUnreadable(PATIENT_DAT.errorText(), true);
  else
    tell("The patient of this recall is not in the PATIENT file");
}

void RecallPage::printLabel() {
  if (!readPatient(highlighted().patient)) {
    tellNotRead();
    return;
  }
  std::string label = labelBytes(addresseeOf(PAT));
  call("PRNREADY");
  Printer& printer = rt().printer();
  if (Status s = printer.openReport("VEK_MNU address label " + PAT.LAST.text() + " " + PAT.FIRST.text()); !s.ok()) {
    rt().message("Cannot print the label: " + s.text);
    return;
  }
  printer.print(label);
  Status printed;
  rt().whileTicking([&] { printed = printer.closeReport(); });
  if (!printed.ok()) rt().message("The label was not printed: " + printed.text);
}

void RecallPage::dial(bool home) {
  if (!readPatient(highlighted().patient)) {
    tellNotRead();
    return;
  }
  DIAL_PHONE = home ? PAT.PHON_HOME : PAT.PHON_WORK;
  setDialName(PAT.FIRST.text() + " " + std::string(PAT.LAST.raw()));
  if (digits(DIAL_PHONE).size() < 3) return;
  call("COMM1");
}

}  // namespace vek
