// GET_APPT: the daily appointment sheet. It shows the 40 slots of one day with
// their times, lets the user type into them or fill one with a patient from
// the picker, opens the day's notes, and writes the whole day back to
// APPOINTS.DAT as one record on F2, with the book's history of what changed.
// It is the only writer of appointments.
#include "scheduler/daily_sheet.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "data/data_files.h"
#include "data/day_history.h"
#include "frame/globals.h"
#include "frame/procedure_map.h"
#include "runtime/base/date.h"
#include "runtime/screen/form.h"
#include "runtime/base/keys.h"
#include "runtime/screen/key_strip.h"
#include "runtime/screen/runtime.h"
#include "runtime/base/values.h"
#include "runtime/screen/window.h"
#include "scheduler/day_merge.h"
#include "scheduler/patient_picker.h"
#include "scheduler/sheet_conflict.h"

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
constexpr uint8_t kIndicator = 0x0F;
constexpr uint8_t kStatus = 0x03;

const char* const kDayNames[7] = {" Sunday  ", " Monday  ", "Tuesday  ", "Wednesday",
                                  "Thursday ", " Friday  ", "Saturday "};

// The sheet's keys: row 24 names four of them, the help all.
const KeyList kSheetKeys{
    .title = "Day sheet",
    .legend = KeyLegend{},
    .items = {
        {.codes = {kF2}, .label = "F2",
         .help = "saves the day, every slot and the notes, and goes back to the calendar", .labelCol = 1,
         .text = "Save Appointments", .textCol = 4},
        {.codes = {kF3}, .label = "F3",
         .help = "the patient picker: the chosen patient's name replaces the slot's text",
         .labelCol = 23, .text = "Get Patient", .textCol = 26},
        {.codes = {kF5}, .label = "F5", .help = "the day's notes, saved with the sheet's F2",
         .labelCol = 39, .text = "View/Edit Notes", .textCol = 42},
        {.codes = {kEsc}, .label = "Esc",
         .help = "back to the calendar without saving: what was typed here, notes too, is lost",
         .labelCol = 59, .text = "Back", .textCol = 63},
        {.codes = {kTakeOtherKey}, .label = "F7", .help = "after a conflict: the slot's other desk's text or yours"},
        {.codes = {kUp, kDown, kEnter, kTab}, .label = "Up, Down, Enter, Tab",
         .help = "the slot above or below; Down from the last slot on the left goes on to the first on the "
                 "right"},
        {.label = "typing", .help = "types into the slot, up to 32 characters"},
        {.codes = {kLeft, kRight, kHome, kEnd}, .label = "Left, Right, Home, End",
         .help = "move in the slot's text"},
        {.codes = {kBackspace, kDel}, .label = "Backspace, Del", .help = "delete before or under the cursor"},
        {.codes = {kIns}, .label = "Ins", .help = "switches between inserting and typing over"},
    }};

int slotRow(int slot) { return 3 + (slot - 1) % 20; }
int slotTimeCol(int slot) { return slot <= 20 ? 1 : 42; }
int slotTextCol(int slot) { return slot <= 20 ? 7 : 48; }

std::string rule(uint8_t middle) {
  std::string r(80, '\xCD');
  r[39] = static_cast<char>(middle);
  return r;
}

void drawSheetScreen(const KeyStrip& keys) {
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
  keys.draw();
  s.fill(Rect{25, 1, 1, 80}, ' ', kStatus);
}

void showDate(int32_t date) {
  scr().put(1, 2, kDayNames[weekdayOf(date)], kTitleBar);
  scr().put(1, 12, formatDate11(date), kTitleBar);
}

// Slot i begins (i - 1) x DAY_INCR minutes after DAY_START; the times are
// shown, not stored. LOGO.SET may hold any numbers, so the sums are made in 64
// bits (they cannot overflow there) and a time beyond one day shows as the
// clock would.
void workOutSlotTimes(int64_t times[kSlots]) {
  const int64_t step = int64_t{LOGO.DAY_INCR} * kTimeMinute;
  for (int slot = 1; slot <= kSlots; ++slot) {
    int64_t t = int64_t{LOGO.DAY_START} + (slot - 1) * step;
    times[slot - 1] = t;
    scr().put(slotRow(slot), slotTimeCol(slot), formatHhMm(clockTimeOf(t)), kPanel);
  }
}

// The day in the record buffer, taken out or put back whole.
DayCopy bufferedDay() { return DayCopy{APP, std::string(APP_COMMENTS, sizeof APP_COMMENTS)}; }

void putInBuffer(const DayCopy& day) {
  APP = day.record;
  std::memset(APP_COMMENTS, ' ', sizeof APP_COMMENTS);
  std::memcpy(APP_COMMENTS, day.notes.data(), std::min(day.notes.size(), sizeof APP_COMMENTS));
}

// A day without a record: the date, 40 blank slots, zero counters, no notes.
DayCopy emptyDay(int32_t date) {
  APPOINTS_DAT.clear();
  APP.DATE = date;
  return bufferedDay();
}

// Loads the day into the record buffer: the stored record, or an empty day.
// False (with the reason shown) when the day cannot be read: a damaged record
// must not be taken for a missing one, or the save would add a second day.
bool loadDay(int32_t date) {
  emptyDay(date);
  bool found = APPOINTS_DAT.get(APP_DATE_KEY);
  if (!found && APPOINTS_DAT.error() != kErrNoRecord) {
    rt().message(APPOINTS_DAT.errorText());
    return false;
  }
  ACTION = found ? 2 : 1;
  return true;
}

std::string notesIndicator() {
  return isBlank(std::string_view(APP_COMMENTS, sizeof APP_COMMENTS)) ? "  No NOTES  " : "NOTES Posted";
}

// Marked while the notes are in conflict: the notes then are the other desk's.
void showNotesIndicator(const SheetConflict& conflict) {
  scr().put(24, 69, notesIndicator(), conflict.notesOpen() ? kConflictMark : kIndicator);
}

void countSlots(const int64_t times[kSlots]) {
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

void fillSlotWithPatient(EntryField& slot) {
  slot.setText(PAT.LAST.text() + " " + PAT.FIRST.text());
  slot.update();
}

enum class Saved { Yes, Conflict, Failed };

// A write that failed: the hold is given up, so that the file keeps what it
// held before, and the buffer gets back the sheet as typed. A failure that
// may pass (the server restarting, a full disk) leaves the desk on the sheet
// to press F2 again; any other ends the program through the stop service.
Saved saveFailed(const DayCopy& sheet) {
  Status why{APPOINTS_DAT.error(), APPOINTS_DAT.errorText()};
  APPOINTS_DAT.abandonHold();
  putInBuffer(sheet);
  rt().stopUnlessPassing(why, "F2");
  return Saved::Failed;
}

// Saves the sheet's day, taking in what another desk stored since `loaded`
// was read: the merge and the write, with the history of what it changed,
// happen under one hold, so no third desk can slip in between. On a conflict
// nothing is written; the buffer holds the merged day, `loaded` becomes the
// day as stored, and `merge` says where.
Saved saveDay(DayCopy* loaded, const int64_t times[kSlots], DayMerge* merge) {
  DayCopy sheet = bufferedDay();
  APPOINTS_DAT.hold();
  if (APPOINTS_DAT.error() != kErrNone) return saveFailed(sheet);
  bool exists = APPOINTS_DAT.get(APP_DATE_KEY);
  if (!exists && APPOINTS_DAT.error() != kErrNoRecord) return saveFailed(sheet);
  DayCopy stored = exists ? bufferedDay() : emptyDay(sheet.record.DATE);
  *merge = mergeDay(*loaded, stored, sheet);
  putInBuffer(merge->day);
  countSlots(times);
  if (!merge->clean()) {
    APPOINTS_DAT.abandonHold();
    *loaded = stored;
    return Saved::Conflict;
  }
  // Another copy of the program may have added the day since the sheet
  // opened: it is then rewritten, not added twice.
  int32_t slotTimes[kSlots];
  for (int slot = 0; slot < kSlots; ++slot) slotTimes[slot] = clockTimeOf(times[slot]);
  if (!writeDay(APPOINTS_DAT, &APP, APP_COMMENTS, exists ? &stored : nullptr, bufferedDay(), slotTimes))
    return saveFailed(sheet);
  APPOINTS_DAT.release();
  if (APPOINTS_DAT.error() != kErrNone) return saveFailed(sheet);
  return Saved::Yes;
}

// Row 24 after a conflict, until the user next ends a field or presses a key
// the sheet acts on.
class ConflictNotice {
 public:
  void show(const std::string& text) {
    line_ = std::make_unique<Window>(Rect{24, 1, 1, 80}, kDefault);
    line_->text(24, 2, text, kIndicator);
    rt().beep();
  }
  void clear(const SheetConflict& conflict) {
    if (!line_) return;
    line_.reset();
    showNotesIndicator(conflict);
  }

 private:
  std::unique_ptr<Window> line_;
};

std::string slotTimeText(const int64_t times[kSlots], int slot) {
  return formatHhMm(clockTimeOf(times[slot - 1]));
}

SlotField& slotField(Form& form, int slot) { return static_cast<SlotField&>(form.field(slot)); }

// F7 on a slot in conflict puts in the text it does not hold; on any other
// slot there is nothing to take.
void takeOtherText(const SheetConflict& conflict, SlotField& field, int slot) {
  std::optional<std::string> other = conflict.otherText(slot, field.text());
  if (!other) {
    rt().beep();
    return;
  }
  field.setText(*other);
  field.update();
}

}  // namespace

void GET_APPT(int32_t date) {
  Window screen(Rect{1, 1, 25, 80}, kDefault);
  KeyStrip keys(kSheetKeys);
  drawSheetScreen(keys);
  LOGO_SET.getRecord(1);
  showDate(date);
  int64_t times[kSlots];
  workOutSlotTimes(times);
  if (!loadDay(date)) return;
  // The day as loaded: what Esc puts back, and what a save merges against.
  DayCopy loaded = bufferedDay();

  Form form;
  SheetConflict conflict(form, kPanel, kEditing);
  auto watcher = [&conflict](int slot, const std::string& text) { conflict.showLine(slot, text); };
  for (int slot = 1; slot <= kSlots; ++slot)
    form.add(std::make_unique<SlotField>(slot, slotRow(slot), slotTextCol(slot), kSlotWidth,
                                         bindArea(APP.APPOINTMENT[slot - 1].bytes, kSlotWidth), kPanel, kEditing,
                                         watcher));
  showNotesIndicator(conflict);
  form.display();
  form.select(1);
  ConflictNotice notice;
  for (;;) {
    form.clearAlerts();
    for (int key : {kEsc, kF2, kF3, kF5}) form.alert(key);
    if (conflict.open()) form.alert(kTakeOtherKey);
    int key = form.accept();
    notice.clear(conflict);
    int slot = form.lastField();
    switch (key) {
      case kEsc:
        putInBuffer(loaded);
        return;
      case kF3:
        call("CAL_SEL");
        if (patientChosen()) fillSlotWithPatient(slotField(form, slot));
        form.select(slot);
        break;
      case kF5:
        call("NOTE_FLD");
        showNotesIndicator(conflict);
        form.select(slot);
        break;
      case kTakeOtherKey:
        takeOtherText(conflict, slotField(form, slot), slot);
        form.select(slot);
        break;
      case kF2: {
        form.update();
        // A slot whose own text would be dropped unseen is shown first.
        if (int unseen = conflict.unseenSlot()) {
          notice.show(SheetConflict::unseenNotice(unseen, slotTimeText(times, unseen)));
          form.select(unseen);
          break;
        }
        DayCopy mine = bufferedDay();
        DayMerge merge;
        Saved saved = saveDay(&loaded, times, &merge);
        if (saved == Saved::Yes) return;
        if (saved == Saved::Failed) {
          form.display();
          showNotesIndicator(conflict);
          form.select(slot);
          break;
        }
        conflict.met(merge, mine);
        form.display();
        showNotesIndicator(conflict);
        notice.show(conflict.notice(merge));
        form.select(merge.conflicts.empty() ? slot : merge.conflicts.front());
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace vek
