/*
 * Records what each save of an appointment day changed, and reads, shows and checks those records.
 * writeDay() compares the stored day with the new one through dayChanges(), stamps the entries
 * with time and desk, and adds them as side rows after the day itself; readDayHistory() turns the
 * rows back into entries. The Column order is shared by makeHistoryTable(), historyRow() and
 * historyEntryOf(), which must change together. Slot texts and notes are compared without their
 * trailing padding, as historyText() leaves them.
 */
#include "data/day_history.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "data/data_files.h"
#include "data/record_csv.h"
#include "runtime/base/charset.h"
#include "runtime/base/cp437.h"
#include "runtime/base/date.h"
#include "runtime/base/values.h"
#include "runtime/env/env.h"
#include "runtime/keyed/keyed_store.h"

namespace vek {

namespace {

// The columns of the side table, in order; day and slot find an entry.
enum Column { kDay, kSlot, kSlotTime, kSavedDate, kSavedTime, kDesk, kBefore, kAfter };

constexpr int32_t kDayTimes = 24 * 60 * 60 * 100;  // hundredths of a second in a day
constexpr int kSlotWidth = 32;

// Slots count from 1 and the number is not checked here; callers pass 1 to kDaySlots.
std::string slotText(const DayCopy& day, int slot) {
  return historyText(day.record.APPOINTMENT[slot - 1].raw());
}

// Where an entry is: "slot 5 of Jul  3,1990" or "the notes of Jul  3,1990".
std::string placeOf(int32_t date, int64_t slot) {
  std::string day = formatDate11(date);
  return slot == kNotesEntry ? "the notes of " + day : "slot " + std::to_string(slot) + " of " + day;
}

// The entries against the days, from one snapshot of the file: each entry's
// values in range, each slot's entries one after another (an entry begins
// with the text the one before it ended with), and the last entry of a slot
// ending with what the slot holds now.
class HistoryCheck : public SideTableCheck {
 public:
  explicit HistoryCheck(std::string where) : where_(std::move(where)) {}

  void record(const std::string& bytes, const std::string& memo) override {
    // The copy below needs exactly one record's bytes, so a record of any other size is left out
    // of the comparison.
    if (bytes.size() != sizeof(DailyRecord) || memo.size() != static_cast<size_t>(kAppCommentsSize)) return;
    DayCopy day{DailyRecord{}, memo};
    std::memcpy(&day.record, bytes.data(), bytes.size());
    days_.emplace(day.record.DATE.get(), std::move(day));  // the first record of a date is the day
  }

  void row(const SideRow& row) override {
    HistoryEntry e = historyEntryOf(row);
    std::string entry = where_ + ": entry " + std::to_string(e.id) + " of its history";
    if (e.date <= 0 || e.slot < kNotesEntry || e.slot > kDaySlots) {
      problems_.push_back(entry + " names no slot of a day.");
      return;
    }
    size_t width = e.slot == kNotesEntry ? static_cast<size_t>(kAppCommentsSize) : kSlotWidth;
    // Times are hundredths of a second plus 1, so midnight is 1 and 0 means no time. A slot may
    // have no time, a save must have one, and the notes never have a slot time.
    bool timesFit = e.slotTime >= 0 && e.slotTime <= kDayTimes && e.savedAt.date > 0 && e.savedAt.time >= 1 &&
                    e.savedAt.time <= kDayTimes && (e.slot != kNotesEntry || e.slotTime == 0);
    // dayChanges() makes no entry for equal texts. historyDesk() leaves a name it has already
    // cleaned unchanged, so a difference here means the name did not pass through it.
    if (!timesFit || e.before.size() > width || e.after.size() > width || e.before == e.after ||
        historyDesk(e.desk) != e.desk) {
      problems_.push_back(entry + " (" + placeOf(e.date, e.slot) + ") holds values no save makes.");
      return;
    }
    // The first entry of a slot only starts the chain. After "" to "EXAM", the next entry must
    // begin with "EXAM". This relies on rows arriving oldest first.
    auto [last, first] = lastAfter_.try_emplace({e.date, e.slot}, e.after);
    if (!first && last->second != e.before)
      problems_.push_back(entry + " (" + placeOf(e.date, e.slot) + ") does not begin where the entry before it ended.");
    // Moved on even after a mismatch, so one break is reported once and not again for every later
    // entry.
    last->second = e.after;
  }

  // Runs after all records and rows are in. A day with no record counts as empty, so its history
  // is in order only if the last entry of each slot left it empty.
  void finish(std::vector<std::string>* problems) override {
    for (const auto& [place, after] : lastAfter_) {
      auto day = days_.find(place.first);
      std::string now;
      if (day != days_.end()) now = place.second == kNotesEntry ? historyText(day->second.notes)
                                                                : slotText(day->second, place.second);
      if (now != after)
        problems_.push_back(where_ + ": the history of " + placeOf(place.first, place.second) +
                            " does not end with what the day holds.");
    }
    problems->insert(problems->end(), problems_.begin(), problems_.end());
  }

 private:
  std::string where_;
  std::map<int32_t, DayCopy> days_;
  std::map<std::pair<int32_t, int>, std::string> lastAfter_;
  std::vector<std::string> problems_;
};

SideTable makeHistoryTable() {
  using T = SideColumnType;
  SideTable table;
  table.name = "history";
  table.columns = {{"day", T::Number},        {"slot", T::Number},       {"slot_time", T::Number},
                   {"saved_date", T::Number}, {"saved_time", T::Number}, {"desk", T::Bytes},
                   {"before", T::Bytes},      {"after", T::Bytes}};
  // Day and slot lead the columns, and readDayHistory() matches on them in that order.
  table.indexed = 2;
  table.view.name = "appointment_history";
  // historyViewValues() lists its values in this same order. The braces hold Column positions;
  // changed_at is made of two of them.
  table.view.columns = {{"date", ViewShows::IsoDate, {kDay}},
                        {"slot", ViewShows::NumberNotZero, {kSlot}},
                        {"time", ViewShows::ClockTime, {kSlotTime}},
                        {"changed_at", ViewShows::IsoDateTime, {kSavedDate, kSavedTime}},
                        {"desk", ViewShows::Utf8Text, {kDesk}},
                        {"before", ViewShows::Cp437Text, {kBefore}},
                        {"after", ViewShows::Cp437Text, {kAfter}}};
  // A new object for each check, since HistoryCheck gathers days and entries as it goes.
  table.check = [](const std::string& where) { return std::make_unique<HistoryCheck>(where); };
  return table;
}

}  // namespace

// Built on first use because the daily layout asks for it during static initialization, when a
// plain global here might not be constructed yet.
const SideTable& historyTable() {
  static const SideTable table = makeHistoryTable();
  return table;
}

// Wraps a time into one day, 1 to 8,640,000, and keeps 0 as no time. 8,640,001 becomes 1, which is
// midnight; -5 becomes 8,639,995.
int32_t clockTimeOf(int64_t t) {
  if (t == 0) return 0;
  int64_t hundredths = (t - 1) % kDayTimes;
  if (hundredths < 0) hundredths += kDayTimes;
  return static_cast<int32_t>(hundredths + 1);
}

std::string historyText(std::string_view stored) {
  size_t n = stored.size();
  while (n > 0 && (stored[n - 1] == ' ' || stored[n - 1] == '\0')) --n;
  return std::string(stored.substr(0, n));
}

std::string historyDesk(std::string_view desk) {
  std::string utf8;
  bool text = charsetToUtf8(desk, "UTF-8", &utf8).ok();
  std::string out;
  for (char c : desk) {
    unsigned char b = static_cast<unsigned char>(c);
    // Control bytes become '?'. If the name as a whole is not valid UTF-8, so does every byte from
    // 0x80 up.
    out += b < 0x20 || b == 0x7F || (!text && b >= 0x80) ? '?' : c;
  }
  // Cut at a character's start, never inside one.
  if (out.size() > kDeskLength) {
    // out[end] is the first byte to be dropped. If it continues a character, the cut moves back to
    // that character's start and the whole character goes.
    size_t end = kDeskLength;
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
    out.resize(end);
  }
  return out;
}

// Gives the slots in ascending order, then the notes. Id, save time and desk are not set here;
// writeDay() fills in the last two.
std::vector<HistoryEntry> dayChanges(const DayCopy& before, const DayCopy& after, const int32_t slotTimes[kDaySlots]) {
  std::vector<HistoryEntry> changes;
  for (int slot = 1; slot <= kDaySlots; ++slot) {
    std::string was = slotText(before, slot), now = slotText(after, slot);
    if (was == now) continue;
    HistoryEntry e;
    e.date = after.record.DATE.get();
    e.slot = slot;
    e.slotTime = slotTimes[slot - 1];
    e.before = std::move(was);
    e.after = std::move(now);
    changes.push_back(std::move(e));
  }
  std::string was = historyText(before.notes), now = historyText(after.notes);
  if (was != now) {
    HistoryEntry e;
    e.date = after.record.DATE.get();
    e.slot = kNotesEntry;
    e.before = std::move(was);
    e.after = std::move(now);
    changes.push_back(std::move(e));
  }
  return changes;
}

// DAY_INCR counts minutes. With a start of 8:00 and an increment of 15, slot 3 gets 8:30. The sum
// is taken in 64 bits, and clockTimeOf() wraps times past midnight.
void slotTimesOf(const LogoRecord& logo, int32_t slotTimes[kDaySlots]) {
  for (int slot = 1; slot <= kDaySlots; ++slot)
    slotTimes[slot - 1] = clockTimeOf(int64_t{logo.DAY_START} + int64_t{slot - 1} * logo.DAY_INCR * kTimeMinute);
}

const std::vector<std::string>& historyViewColumns() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const ViewColumn& c : historyTable().view.columns) n.push_back(c.name);
    return n;
  }();
  return names;
}

std::string isoDateTime(WallTime at) {
  // Takes off the 1 that times carry: 4,893,401 becomes 4,893,400 hundredths, shown as 13:35:34. A
  // time of 0 shows as midnight.
  int32_t t = at.time > 0 ? at.time - 1 : 0;
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", t / 360000, t / 6000 % 60, t / 100 % 60);
  return csvDate(at.date) + " " + clock;
}

std::vector<std::string> historyViewValues(const HistoryEntry& e) {
  return {csvDate(e.date),
          e.slot == kNotesEntry ? "" : std::to_string(e.slot),
          csvTime(e.slotTime),
          isoDateTime(e.savedAt),
          e.desk,
          cp437ToUtf8(e.before),
          cp437ToUtf8(e.after)};
}

SideRow historyRow(const HistoryEntry& e) {
  SideRow row;
  row.id = e.id;
  row.values = {int64_t{e.date},         int64_t{e.slot}, int64_t{e.slotTime}, int64_t{e.savedAt.date},
                int64_t{e.savedAt.time}, e.desk,          e.before,            e.after};
  return row;
}

HistoryEntry historyEntryOf(const SideRow& row) {
  HistoryEntry e;
  e.id = row.id;
  // A value of the wrong type reads as -1, which HistoryCheck finds out of range for a date or a
  // time.
  auto number = [&row](int c) {
    const int64_t* n = std::get_if<int64_t>(&row.values[static_cast<size_t>(c)]);
    return n ? *n : -1;
  };
  auto bytes = [&row](int c) {
    const std::string* s = std::get_if<std::string>(&row.values[static_cast<size_t>(c)]);
    return s ? *s : std::string();
  };
  // Checked before either lambda runs, since they index the values without a check of their own.
  if (row.values.size() != historyTable().columns.size()) return e;
  e.date = static_cast<int32_t>(number(kDay));
  e.slot = static_cast<int>(number(kSlot));
  e.slotTime = static_cast<int32_t>(number(kSlotTime));
  e.savedAt = WallTime{static_cast<int32_t>(number(kSavedDate)), static_cast<int32_t>(number(kSavedTime))};
  e.desk = bytes(kDesk);
  e.before = bytes(kBefore);
  e.after = bytes(kAfter);
  return e;
}

// A null `stored` means the day is new and is added instead of replaced. `record` and `memo` are
// the buffers the file is bound to, and `memo` must hold kAppCommentsSize bytes.
bool writeDay(KeyedFile& file, DailyRecord* record, char* memo, const DayCopy* stored, const DayCopy& day,
              const int32_t slotTimes[kDaySlots]) {
  DayCopy none{DailyRecord{}, std::string()};
  if (!stored) {
    // A new day is compared with a cleared one of the same date, so each slot already filled gets
    // an entry that begins empty.
    clearRecord(file.layout(), reinterpret_cast<uint8_t*>(&none.record));
    none.record.DATE = day.record.DATE;
  }
  std::vector<HistoryEntry> changes = dayChanges(stored ? *stored : none, day, slotTimes);
  WallTime now = currentEnv().clock().now();
  // The desk's name is written in the locale's character set, like any text
  // from outside; kept as UTF-8.
  std::string desk = currentEnv().desk();
  // If the conversion fails the bytes stay as they are, and historyDesk() replaces what is not
  // valid.
  if (std::string utf8; charsetToUtf8(desk, currentEnv().textCharset(), &utf8).ok()) desk = utf8;
  desk = historyDesk(desk);
  std::vector<SideRow> rows;
  for (HistoryEntry& e : changes) {
    e.savedAt = now;
    e.desk = desk;
    rows.push_back(historyRow(e));
  }

  // The hold comes before the buffers are filled, so a failure here leaves the caller's record and
  // memo untouched.
  if (!file.held()) {
    file.hold();
    if (file.error() != kErrNone) return false;
  }
  *record = day.record;
  std::memset(memo, ' ', kAppCommentsSize);
  std::memcpy(memo, day.notes.data(), std::min(day.notes.size(), static_cast<size_t>(kAppCommentsSize)));
  // The history rows are added only once the day itself is written; false means that either step
  // failed.
  return (stored ? file.put() : file.add()) && file.addSideRows(historyTable(), rows);
}

bool readDayHistory(KeyedFile& file, int32_t date, int slot, std::vector<HistoryEntry>* entries) {
  entries->clear();
  std::vector<SideValue> match = {int64_t{date}};
  // A negative slot leaves the match at the day alone, which gives the entries of all its slots
  // and its notes.
  if (slot >= 0) match.emplace_back(int64_t{slot});
  std::vector<SideRow> rows;
  // Reads in pages, each starting after the last id of the one before, until a page comes back
  // empty. On a failed read the entries gathered so far stay in the list.
  for (int64_t after = 0;;) {
    if (!file.readSideRows(historyTable(), match, after, 1000, &rows)) return false;
    if (rows.empty()) return true;
    for (const SideRow& row : rows) entries->push_back(historyEntryOf(row));
    after = rows.back().id;
  }
}

}  // namespace vek
