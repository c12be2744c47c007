// GET_APPT: the daily appointment sheet. It shows the 40 slots of one day with
// their times, lets the user type into them or fill one with a patient from
// the picker, opens the day's notes, and writes the whole day back to
// APPOINTS.DAT as one record on F2. It is the only writer of appointments.
#include <cstring>
#include <string>

#include "data/data_files.h"
#include "frame/globals.h"
#include "frame/procedure_map.h"
#include "frame/procedures.h"
#include "runtime/date.h"
#include "runtime/form.h"
#include "runtime/keys.h"
#include "runtime/runtime.h"
#include "runtime/values.h"
#include "runtime/window.h"
#include "scheduler/patient_picker.h"

namespace vek {

namespace {

constexpr int kSlots = 40;
constexpr int kSlotWidth = 32;

constexpr uint8_t kDefault = 0x0E;
constexpr uint8_t kTitleBar = 0x1F;
constexpr uint8_t kRule = 0x07;
constexpr uint8_t kPanel = 0x30;
constexpr uint8_t kEditing = 0x07;
constexpr uint8_t kStrip = 0x70;
constexpr uint8_t kStripEdge = 0x73;
constexpr uint8_t kKeyName = 0x70;
constexpr uint8_t kIndicator = 0x0F;
constexpr uint8_t kStatus = 0x03;

const char* const kDayNames[7] = {" Sunday  ", " Monday  ", "Tuesday  ", "Wednesday",
                                  "Thursday ", " Friday  ", "Saturday "};

int slotRow(int slot) { return 3 + (slot - 1) % 20; }
int slotTimeCol(int slot) { return slot <= 20 ? 1 : 42; }
int slotTextCol(int slot) { return slot <= 20 ? 7 : 48; }

std::string rule(uint8_t middle) {
  std::string r(80, '\xCD');
  r[39] = static_cast<char>(middle);
  return r;
}

void drawSheetScreen() {
  Screen& s = scr();
  s.fill(Rect{1, 1, 1, 80}, ' ', kTitleBar);
  s.put(2, 1, rule(0xD1), kRule);
  s.fill(Rect{3, 1, 20, 38}, ' ', kPanel);
  s.fill(Rect{3, 42, 20, 39}, ' ', kPanel);
  for (int row = 3; row <= 22; ++row) {
    s.putChar(row, 39, '_', kStripEdge);
    s.putChar(row, 40, 0x09, kStrip);
    s.putChar(row, 41, '_', kStripEdge);
  }
  s.put(23, 1, rule(0xCF), kRule);
  s.put(24, 1, "F2", kKeyName);
  s.put(24, 4, "Save Appointments", kDefault);
  s.put(24, 23, "F3", kKeyName);
  s.put(24, 26, "Get Patient", kDefault);
  s.put(24, 39, "F5", kKeyName);
  s.put(24, 42, "View/Edit Notes", kDefault);
  s.put(24, 59, "Esc", kKeyName);
  s.put(24, 63, "Back", kDefault);
  s.fill(Rect{25, 1, 1, 80}, ' ', kStatus);
}

void showDate(int32_t date) {
  scr().put(1, 2, kDayNames[weekdayOf(date)], kTitleBar);
  scr().put(1, 12, formatDate11(date), kTitleBar);
}

// Slot i begins DAY_INCR minutes after slot i - 1; the times are shown, not
// stored.
void workOutSlotTimes(int32_t times[kSlots]) {
  int32_t t = LOGO.DAY_START;
  int32_t step = LOGO.DAY_INCR * kTimeMinute;
  for (int slot = 1; slot <= kSlots; ++slot) {
    times[slot - 1] = t;
    scr().put(slotRow(slot), slotTimeCol(slot), formatHhMm(t), kPanel);
    t += step;
  }
}

// Loads the day into the record buffer: the stored record, or an empty day.
void loadDay(int32_t date) {
  APPOINTS_DAT.clear();
  APP.DATE = date;
  ACTION = APPOINTS_DAT.get(APP_DATE_KEY) ? 2 : 1;  // a failed read leaves the empty day
}

std::string notesIndicator() {
  return isBlank(std::string_view(APP_COMMENTS, sizeof APP_COMMENTS)) ? "  No NOTES  " : "NOTES Posted";
}

void showNotesIndicator() { scr().put(24, 69, notesIndicator(), kIndicator); }

void countSlots(const int32_t times[kSlots]) {
  int am = 0, pm = 0;
  for (int slot = 1; slot <= kSlots; ++slot) {
    if (APP.APPOINTMENT[slot - 1].isBlank()) continue;
    if (times[slot - 1] < kNoon)
      ++am;
    else
      ++pm;
  }
  APP.AM = static_cast<Byte>(am);
  APP.PM = static_cast<Byte>(pm);
}

// The day as it was loaded, put back when the sheet is left without saving:
// the slot fields store into the buffer as the user moves between them.
struct LoadedDay {
  decltype(APP) record;
  char notes[sizeof APP_COMMENTS];
  void keep() {
    record = APP;
    std::memcpy(notes, APP_COMMENTS, sizeof notes);
  }
  void putBack() const {
    APP = record;
    std::memcpy(APP_COMMENTS, notes, sizeof notes);
  }
};

void fillSlotWithPatient(EntryField& slot) {
  slot.setText(PAT.LAST.text() + " " + PAT.FIRST.text());
  slot.update();
}

// The write is one transaction under the hold, and the day is looked up
// again inside it: another copy of the program may have added the same day
// since the sheet opened, and it must then be rewritten, not added twice.
void writeDay() {
  LoadedDay edited;
  edited.keep();
  APPOINTS_DAT.hold();
  bool ok = APPOINTS_DAT.error() == kErrNone;
  std::string error = APPOINTS_DAT.errorText();
  if (ok) {
    bool exists = APPOINTS_DAT.get(APP_DATE_KEY);
    edited.putBack();
    ok = exists ? APPOINTS_DAT.put() : APPOINTS_DAT.add();
    if (!ok) error = APPOINTS_DAT.errorText();
    APPOINTS_DAT.release();
    if (ok && APPOINTS_DAT.error() != kErrNone) {
      ok = false;
      error = APPOINTS_DAT.errorText();
    }
  }
  edited.putBack();
  if (!ok) rt().stop(error);
}

}  // namespace

void GET_APPT(int32_t date) {
  Window screen(Rect{1, 1, 25, 80}, kDefault);
  drawSheetScreen();
  LOGO_SET.getRecord(1);
  showDate(date);
  int32_t times[kSlots];
  workOutSlotTimes(times);
  loadDay(date);
  LoadedDay loaded;
  loaded.keep();
  showNotesIndicator();

  Form form;
  for (int slot = 1; slot <= kSlots; ++slot)
    form.addEntry(slotRow(slot), slotTextCol(slot), kSlotWidth,
                  bindArea(APP.APPOINTMENT[slot - 1].bytes, kSlotWidth), kPanel, kEditing);
  form.display();
  form.select(1);
  for (;;) {
    form.clearAlerts();
    for (int key : {kEsc, kF2, kF3, kF5}) form.alert(key);
    int key = form.accept();
    int slot = form.lastField();
    switch (key) {
      case kEsc:
        loaded.putBack();
        return;
      case kF3:
        call("CAL_SEL");
        if (patientChosen()) fillSlotWithPatient(static_cast<EntryField&>(form.field(slot)));
        form.select(slot);
        break;
      case kF5:
        call("NOTE_FLD");
        showNotesIndicator();
        form.select(slot);
        break;
      case kF2:
        form.update();
        countSlots(times);
        writeDay();
        return;
      default:
        break;
    }
  }
}

}  // namespace vek
