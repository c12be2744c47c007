// The history of the appointment book: every save of a day that changes it
// adds one entry for each slot whose text changed and one for changed notes
// (the day, the slot with its time of day, the texts before and after, when
// and at which desk), in the side table "history" of APPOINTS.DAT, written in
// the same transaction as the day's record, so that an entry exists exactly
// when its save does. Every writer of days goes through writeDay().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"
#include "runtime/env/clock.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/keyed/side_table.h"

namespace vek {

// A day as one save handles it: the record and its notes (the memo's bytes).
struct DayCopy {
  DailyRecord record;
  std::string notes;
};

constexpr int kDaySlots = 40;
constexpr int kNotesEntry = 0;  // the slot number of an entry for the notes
constexpr size_t kDeskLength = 64;

struct HistoryEntry {
  int64_t id = 0;        // rises in the order the saves were made
  int32_t date = 0;      // the day
  int slot = 0;          // 1-40, or kNotesEntry
  int32_t slotTime = 0;  // the slot's time of day at the save; 0 for the notes
  std::string before;    // code page 437, trailing blanks dropped
  std::string after;
  WallTime savedAt;      // the saving desk's clock
  std::string desk;      // UTF-8, as historyDesk() gives it
};

// The side table of APPOINTS.DAT that keeps the entries, with its view
// appointment_history and its check against the days.
const SideTable& historyTable();

// The time of day that a slot time of any size falls on, as the clock would
// show it; 0 stays no time.
int32_t clockTimeOf(int64_t t);

// A text as an entry keeps it: without its trailing blanks (and NULs, which
// show as blanks).
std::string historyText(std::string_view stored);

// The desk as the history keeps it: at most kDeskLength bytes of UTF-8, with
// control characters and bytes that are not UTF-8 as "?".
std::string historyDesk(std::string_view desk);

// What a save of `after` over `before` changes: an entry for each slot whose
// text differs, in slot order, then one for the notes when they differ; with
// the date and the slots' times of day (`slotTimes`, slot 1 first), not yet
// the moment or the desk.
std::vector<HistoryEntry> dayChanges(const DayCopy& before, const DayCopy& after, const int32_t slotTimes[kDaySlots]);

// Puts `day` into `record` and `memo`, the buffers of `file`, and writes it
// over `stored` (the day as read under the file's hold, the record last read;
// null: the day has no record, and it is added), with the history entries of
// what changed, stamped with the Env's clock and desk, in the file's hold,
// which it takes when the caller has not. The caller ends the hold: releases
// it, or abandons it when this fails (false, with the file's error set).
bool writeDay(KeyedFile& file, DailyRecord* record, char* memo, const DayCopy* stored, const DayCopy& day,
              const int32_t slotTimes[kDaySlots]);

// The entries of `date`, of every slot (`slot` < 0) or of one, in the order
// they were saved.
bool readDayHistory(KeyedFile& file, int32_t date, int slot, std::vector<HistoryEntry>* entries);

// The time of day of each slot (slot 1 first) for the day settings of `logo`.
void slotTimesOf(const LogoRecord& logo, int32_t slotTimes[kDaySlots]);

// The columns of the view appointment_history, and an entry's values in them
// as the view shows them (UTF-8; "" for NULL).
const std::vector<std::string>& historyViewColumns();
std::vector<std::string> historyViewValues(const HistoryEntry& entry);
// "YYYY-MM-DD HH:MM:SS".
std::string isoDateTime(WallTime at);

// The rows of the side table as entries, and back.
SideRow historyRow(const HistoryEntry& entry);
HistoryEntry historyEntryOf(const SideRow& row);

}  // namespace vek
