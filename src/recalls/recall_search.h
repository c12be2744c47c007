// The recall search and the recalls of a range, as the recall list and the
// mail merge read them; the screens around them are elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vek {

// Gives every patient of PATIENT.DAT last seen in FROM_DATE..TO_DATE who has
// no recall yet a recall dated with that last appointment; recalls already in
// RECALLS.DAT stay as stored. Both files must be open. `progress` hears of
// every patient read (read so far, patients in the file). Returns the number
// of recalls added; a failed write stops the program.
int64_t markDueRecalls(const std::function<void(int64_t read, int64_t total)>& progress = nullptr);

struct RecallEntry {
  int64_t record;   // record number in RECALLS.DAT
  int64_t patient;  // RCL:PAT_ID
  int32_t date;     // RCL:DATE
};

// The recalls dated in FROM_DATE..TO_DATE, sorted by patient identifier. A
// read that fails partway is told on the message line, with the recalls read
// until then.
std::vector<RecallEntry> recallsOfRange();

}  // namespace vek
