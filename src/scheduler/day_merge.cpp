#include "scheduler/day_merge.h"

#include <cstring>

namespace vek {

namespace {

enum class Take { Stored, Sheet, Conflict };

// Whoever changed the value since the load wins; both changing it alike is
// no conflict.
template <typename T>
Take choose(const T& loaded, const T& stored, const T& sheet) {
  if (sheet == loaded || sheet == stored) return Take::Stored;
  if (stored == loaded) return Take::Sheet;
  return Take::Conflict;
}

std::string_view slotBytes(const DayCopy& d, int i) { return d.record.APPOINTMENT[i].raw(); }

}  // namespace

DayMerge mergeDay(const DayCopy& loaded, const DayCopy& stored, const DayCopy& sheet) {
  DayMerge m;
  m.day = sheet;
  for (int i = 0; i < 40; ++i) {
    Take take = choose(slotBytes(loaded, i), slotBytes(stored, i), slotBytes(sheet, i));
    if (take == Take::Sheet) continue;
    m.day.record.APPOINTMENT[i] = stored.record.APPOINTMENT[i];
    if (take == Take::Conflict) m.conflicts.push_back(i + 1);
  }
  Take notes = choose(loaded.notes, stored.notes, sheet.notes);
  if (notes != Take::Sheet) m.day.notes = stored.notes;
  m.notesConflict = notes == Take::Conflict;
  return m;
}

std::string conflictNotice(const DayMerge& merge) {
  const char* const tail = " changed at another desk meanwhile; check them and press F2 again";
  size_t n = merge.conflicts.size();
  if (n == 0) return std::string("The notes were") + tail;
  return std::to_string(n) + (n == 1 ? " slot was" : " slots were") + tail;
}

}  // namespace vek
