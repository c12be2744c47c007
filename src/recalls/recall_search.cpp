#include "recalls/recall_search.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "data/data_files.h"
#include "frame/globals.h"
#include "recalls/recall_support.h"
#include "runtime/screen/runtime.h"

namespace vek {

namespace {

// A write that failed: the search's adds are given up, so RECALLS.DAT keeps
// what it held before the search, and the program stops with the reason.
[[noreturn]] void searchFailed(KeyedFile& failed) {
  std::string why = failed.errorText();
  RECALLS_DAT.abandonHold();
  rt().stop(why);
}

// The patients that have a recall, in order, read by one walk of RECALLS.DAT
// under the search's hold, so that no desk can add one meanwhile.
std::vector<int64_t> patientsWithRecalls() {
  std::vector<int64_t> marked;
  for (KeyedWalk recalls = RECALLS_DAT.walk(RCL_PAT_KEY); recalls.next();) marked.push_back(RCL.PAT_ID.get());
  if (RECALLS_DAT.error() != kErrNoRecord) searchFailed(RECALLS_DAT);
  return marked;
}

}  // namespace

int64_t markDueRecalls(const std::function<void(int64_t, int64_t)>& progress) {
  const int64_t total = PATIENT_DAT.records();
  int64_t read = 0, added = 0;
  // The adds of one search form one transaction: far faster than one each,
  // no half-done search is left for the other programs to see, and another
  // desk's search waits for this one, so that it sees every recall added
  // here and adds none twice. The patient file is read by one walk, which
  // holds no lock that the suite's patient program would wait for.
  RECALLS_DAT.hold();
  if (RECALLS_DAT.error() != kErrNone) searchFailed(RECALLS_DAT);
  const std::vector<int64_t> marked = patientsWithRecalls();
  // Only a patient last seen in the range is read into PAT: the walk looks at
  // the last appointment of the others where the store holds them, and
  // passes them over.
  auto lastSeenInRange = [&](const uint8_t* record, size_t) {
    ++read;
    if (progress) progress(read, total);
    Long last;
    std::memcpy(&last, record + offsetof(PatientRecord, LAST_APPT), sizeof last);
    return last.get() != 0 && inRecallRange(last.get());
  };
  for (KeyedWalk patients = PATIENT_DAT.walkWhere(PAT_PAT_KEY, lastSeenInRange); patients.next();) {
    int32_t last = PAT.LAST_APPT;
    // A patient never seen has no last appointment to lie in any range.
    if (last == 0 || !inRecallRange(last)) continue;
    if (!RCL.PAT_ID.set(PAT.PAT_ID)) continue;
    if (std::binary_search(marked.begin(), marked.end(), RCL.PAT_ID.get())) continue;
    RCL.DATE = last;
    // A store that lets another desk in between leaves out a recall that is
    // there already. The patient just read goes with it, for the copy that
    // the recalls' view shows beside it.
    if (!RECALLS_DAT.addSoon(&PATIENT_DAT)) searchFailed(RECALLS_DAT);
  }
  // The end of the reading, and the reason to stop if it ended early.
  if (PATIENT_DAT.error() != kErrNone && PATIENT_DAT.error() != kErrNoRecord) searchFailed(PATIENT_DAT);
  if (!RECALLS_DAT.addWaiting(&added)) searchFailed(RECALLS_DAT);
  RECALLS_DAT.release();
  if (RECALLS_DAT.error() != kErrNone) rt().stop(RECALLS_DAT.errorText());
  return added;
}

std::vector<RecallEntry> recallsOfRange() {
  std::vector<RecallEntry> entries;
  // The list needs the record number, patient and date of each recall, which
  // the store keeps beside the records; their order is the sort's below.
  RecallRecord from{}, to{};
  from.DATE = FROM_DATE;
  to.DATE = TO_DATE;
  bool whole = RECALLS_DAT.keyFieldsBetween(RCL_RCL_KEY, &from, &to, {"PAT_ID", "DATE"},
                                            [&](int64_t record, const int64_t* values) {
                                              entries.push_back(RecallEntry{record, values[0],
                                                                            static_cast<int32_t>(values[1])});
                                            });
  // A read that failed partway leaves the list short; the desk is told why.
  if (!whole) rt().failure(RECALLS_DAT.errorText());
  std::sort(entries.begin(), entries.end(), [](const RecallEntry& a, const RecallEntry& b) {
    return a.patient != b.patient ? a.patient < b.patient : a.record < b.record;
  });
  return entries;
}

}  // namespace vek
