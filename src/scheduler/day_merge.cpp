/*
 * Merges three copies of a day and words the notice for what clashed. Each slot and the notes go
 * through the same three-way choice. The result starts as the sheet's copy, so only values taken
 * from the stored day are copied in. The clashes recorded there then decide the notice's wording.
 */
#include "scheduler/day_merge.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "runtime/screen/message_line.h"

namespace vek {

namespace {

enum class Take { Stored, Sheet, Conflict };

// Whoever changed the value since the load wins; both changing it alike is
// no conflict.
template <typename T>
Take choose(const T& loaded, const T& stored, const T& sheet) {
  // A value the sheet left alone yields even when the stored one moved on. With loaded A, stored B
  // and sheet C neither test holds, so it is a conflict.
  if (sheet == loaded || sheet == stored) return Take::Stored;
  if (stored == loaded) return Take::Sheet;
  return Take::Conflict;
}

std::string_view slotBytes(const DayCopy& d, int i) { return d.record.APPOINTMENT[i].raw(); }

// The width of the message line's text (columns 2 to 79).
constexpr size_t kMessageWidth = 78;

std::string lowerFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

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

std::string conflictNotice(const DayMerge& merge, int conflictsMet) {
  // With no slots listed the wording assumes the notes clashed, so the merge passed in must not be
  // a clean one.
  size_t n = merge.conflicts.size();
  std::string slots = std::to_string(n) + (n == 1 ? " slot" : " slots");
  std::string what;
  if (n == 0)
    what = "The notes were";
  else if (merge.notesConflict)
    what = slots + " and the notes were";
  else
    what = slots + (n == 1 ? " was" : " were");
  std::string reason = what + " changed at another desk; check " + (n == 1 && !merge.notesConflict ? "it" : "them");
  // A repeat over the notes alone reads "again: the notes were changed"; a reason starting with a
  // slot count is unaffected by the lowering.
  if (conflictsMet == 2) reason = "again: " + lowerFirst(reason);
  if (conflictsMet > 2) reason = "again (" + std::to_string(conflictsMet) + "): " + lowerFirst(reason);
  // The reason is always shown whole; the prompt after it gives way.
  constexpr std::string_view kPrompts[] = {" and press F2 again", ", then F2 again", ", F2 again", ""};
  return layOutMessage(reason, kPrompts, kMessageWidth).front();
}

}  // namespace vek
