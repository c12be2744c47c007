// The three-way merge of a day that two desks changed at once: the day as this
// sheet loaded it, as it is stored now, and as it is on this sheet. Each slot,
// and the notes, is taken from whichever side changed it; where both changed
// it differently the stored text is kept and the place is named as a conflict,
// so that nothing another desk wrote is ever silently undone.
#pragma once

#include <string>
#include <vector>

#include "data/day_history.h"

namespace vek {

struct DayMerge {
  DayCopy day;                 // the merged day (counters as the sheet had them)
  std::vector<int> conflicts;  // slots (1-40) both desks changed; they hold the stored text
  bool notesConflict = false;  // the notes both changed; they hold the stored notes
  bool clean() const { return conflicts.empty() && !notesConflict; }
};

DayMerge mergeDay(const DayCopy& loaded, const DayCopy& stored, const DayCopy& sheet);

// What row 24 says after a merge that met conflicts: the slots and the notes
// it names, and whether this is the first conflict the sheet met ("again: "
// for the second, "again (3): " and so on after it), so that a desk can tell a
// new conflict from the one shown before. It fits one row of the message line.
std::string conflictNotice(const DayMerge& merge, int conflictsMet = 1);

}  // namespace vek
