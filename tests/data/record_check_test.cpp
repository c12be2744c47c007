// The checks every store's check() makes of a file's records and key orders,
// on records given to it in the order a store would walk them.
#include "runtime/keyed/record_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_files.h"
#include "data/records.h"

namespace vek {
namespace {

// Gives the raw bytes of a recall record, the form in which RecordCheck takes both the records of
// a file and those a key walk yields. PAT_KEY covers the patient alone, so two of these with the
// same patient and different dates still collide in it.
std::string recall(int64_t patient, int32_t date) {
  RecallRecord r{};
  EXPECT_TRUE(r.PAT_ID.set(patient));
  r.DATE = date;
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// RECALLS.DAT's PAT_KEY (PAT_ID, unique) walked over `walk`, after three
// records were seen.
std::vector<std::string> walkPatKey(const std::vector<std::pair<int64_t, std::string>>& walk) {
  // The check reports through this pointer instead of a return value, so an empty vector at the
  // end means the file was found sound.
  std::vector<std::string> problems;
  RecordCheck check(recallLayout(), "RECALLS.DAT", false, &problems);
  std::vector<std::string> records = {recall(1, 10), recall(2, 20), recall(3, 30)};
  for (size_t i = 0; i < records.size(); ++i) {
    std::vector<KeyPart> columns;
    // The column values are taken from the record's own bytes, so columns and record agree and the
    // only faults left to find are those of the walk.
    for (int f : check.columnFields()) columns.push_back(keyPartOf(recallLayout().fields[f],
                                                                   reinterpret_cast<const uint8_t*>(records[i].data())));
    check.record(static_cast<int64_t>(i + 1), records[i], 0, columns);
  }
  // The kept count matches the three records given above, so finish() has nothing to report of its
  // own; it ends the pass over the records before the key's walk starts.
  std::string kept = "3";
  check.finish(&kept);
  for (const auto& [number, bytes] : walk) check.keyRecord(RCL_PAT_KEY, number, bytes);
  // A walk that stops early shows only here, where the records it gave are compared with those
  // seen: 1 and 3 alone give "2 records of 3".
  check.keyEnd(RCL_PAT_KEY);
  return problems;
}

TEST(RecordCheck, AKeysWalkMustGiveEveryRecordOnceInOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<int64_t, std::string>> walk;
    std::string problem;  // empty: sound
  };
  const Case cases[] = {
      {"in order", {{1, recall(1, 10)}, {2, recall(2, 20)}, {3, recall(3, 30)}}, ""},
      {"out of order", {{1, recall(1, 10)}, {3, recall(3, 30)}, {2, recall(2, 20)}},
       "the key PAT_KEY gives record 2 out of order."},
      {"a unique value twice", {{1, recall(1, 10)}, {2, recall(1, 20)}, {3, recall(3, 30)}},
       "the key PAT_KEY gives record 2 a second time, or another with the same unique value."},
      {"a record short", {{1, recall(1, 10)}, {3, recall(3, 30)}}, "the key PAT_KEY gives 2 records of 3."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> problems = walkPatKey(c.walk);
    if (c.problem.empty()) {
      EXPECT_TRUE(problems.empty()) << c.what << ": " << (problems.empty() ? "" : problems[0]);
    } else {
      // Exactly one problem is allowed, so a fault must not be told twice: the walk 1, 3, 2 is out
      // of order but still gives three records, and keyEnd() must add nothing about the count.
      ASSERT_EQ(problems.size(), 1u) << c.what;
      EXPECT_EQ(problems[0], c.problem) << c.what;
    }
  }
}

}  // namespace
}  // namespace vek
