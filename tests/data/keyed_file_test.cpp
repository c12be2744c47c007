// The contract of keyed files, run on every store (memory, SQLite files,
// PostgreSQL): every operation, its end-of-file rule, unique keys, stable
// record numbers, exact bytes, the order of keys and holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "data/data_files.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/screen/runtime.h"
#include "support/memory_store.h"
#include "runtime/postgres/pg_store.h"
#include "runtime/sqlite/sqlite_store.h"
#include "runtime/env/env.h"
#include "runtime/system/system_env.h"
#include "support/pg_cluster.h"
#include "support/store_kind.h"
#include "support/temp_dir.h"

namespace vek {
namespace {

// Holds each store to one set of expectations for keyed files. The tests share the global
// PATIENT_DAT with its buffers PAT and PAT_OBSERV: a test sets fields there, an operation sends or
// fills them, and the test then looks at the buffer, the error and the position. SetUp picks and
// empties the store before it creates the file, and TearDown closes the files before it takes the
// store away. Reading in order starts with setOrder or setOrderAt and goes on with next and
// previous, while put and remove act on the current record. Cases where a second handle waits or
// races stand in a derived fixture without the memory store.
class KeyedFileTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(useStore(GetParam()));
    // A skip in useStore returns only from that function, so SetUp has to stop by itself before it
    // creates a file.
    if (IsSkipped()) return;
    emptyStore(GetParam());
    currentEnv().setDataDirectory(dir_.path());
    ASSERT_EQ(PATIENT_DAT.create(), kErrNone) << PATIENT_DAT.errorText();
    ASSERT_EQ(PATIENT_DAT.open(), kErrNone) << PATIENT_DAT.errorText();
  }
  void TearDown() override {
    PATIENT_DAT.close();
    // Some tests use this file too; it is global, so left open it would reach into the next test.
    RECALLS_DAT.close();
    rt().env().setStoreFactory(nullptr);
    currentEnv().setDataDirectory(".");
  }

  // Adds a patient and returns its record number.
  int64_t addPatient(const std::string& last, int64_t acct, int64_t id, const std::string& first = "ANN") {
    // Without this, the fields that are not set here, and the memo, would carry over from the
    // record handled before.
    PATIENT_DAT.clear();
    PAT.LAST = last;
    PAT.FIRST = first;
    EXPECT_TRUE(PAT.ACCT_ID.set(acct));
    EXPECT_TRUE(PAT.PAT_ID.set(id));
    EXPECT_TRUE(PATIENT_DAT.add()) << PATIENT_DAT.errorText();
    // A successful add makes the new record the current one, so its number can be read here, and a
    // put right after it would rewrite it.
    return PATIENT_DAT.position();
  }

  // The patient ids along the current order from where the file stands.
  std::vector<int64_t> readForward() {
    std::vector<int64_t> ids;
    // eof() is true as soon as the last record has been read, not after a failed read, so next()
    // must succeed each time it is false.
    while (!PATIENT_DAT.eof()) {
      EXPECT_TRUE(PATIENT_DAT.next());
      ids.push_back(PAT.PAT_ID.get());
    }
    return ids;
  }

  TempDir dir_;
};

TEST_P(KeyedFileTest, OpenOfAMissingFileIsNotFound) {
  RECALLS_DAT.close();
  EXPECT_EQ(RECALLS_DAT.open(), kErrNotFound);
  EXPECT_FALSE(RECALLS_DAT.isOpen());
  EXPECT_NE(RECALLS_DAT.errorText().find("RECALLS.DAT"), std::string::npos);
}

TEST_P(KeyedFileTest, CreateRefusesAnExistingFile) {
  // The refusal must also leave the open handle as it was, with its file still open.
  EXPECT_NE(PATIENT_DAT.create(), kErrNone);
  EXPECT_TRUE(PATIENT_DAT.isOpen());
}

TEST_P(KeyedFileTest, EmptyOrderIsAtEndAtOnce) {
  PATIENT_DAT.setOrder(PAT_NAME_KEY);
  // With no record there is neither a next nor a previous one, so both ends are reported together.
  EXPECT_TRUE(PATIENT_DAT.eof());
  EXPECT_TRUE(PATIENT_DAT.bof());
  EXPECT_FALSE(PATIENT_DAT.next());
  EXPECT_EQ(PATIENT_DAT.error(), kErrNoRecord);
  EXPECT_EQ(PATIENT_DAT.records(), 0);
}

TEST_P(KeyedFileTest, NameKeyOrdersByLastThenAccountThenId) {
  addPatient("SMITH", 200, 1, "ZOE");
  addPatient("JONES", 5, 2);
  addPatient("SMITH", 100, 3, "ADAM");
  addPatient("smith", 100, 4, "BEN");
  addPatient("ADAMS", 7, 5);
  PATIENT_DAT.setOrder(PAT_NAME_KEY);
  // ADAMS and JONES come first. The three SMITHs are equal when case is ignored, so the account
  // decides, 100 before 200, and the two with account 100 follow by id, 3 before 4.
  EXPECT_EQ(readForward(), (std::vector<int64_t>{5, 2, 3, 4, 1}));
  EXPECT_TRUE(PATIENT_DAT.eof());
  EXPECT_EQ(PATIENT_DAT.records(), 5);
}

TEST_P(KeyedFileTest, SetOrderAtFindsTheFirstNotLessIgnoringCase) {
  addPatient("SMITH", 1, 1);
  addPatient("SALT", 1, 2);
  addPatient("TAYLOR", 1, 3);
  // Clears account and id to 0 as well, so the start value is not raised by what the last add left
  // in the rest of the key.
  PATIENT_DAT.clear();
  PAT.LAST = "sm";
  PATIENT_DAT.setOrderAt(PAT_NAME_KEY);
  // SALT sorts before "sm" and is passed over; SMITH is the first name not less, and TAYLOR
  // follows.
  EXPECT_EQ(readForward(), (std::vector<int64_t>{1, 3}));

  PAT.LAST = "ZZZ";  // beyond the last name: nothing follows, the last precedes
  PATIENT_DAT.setOrderAt(PAT_NAME_KEY);
  EXPECT_TRUE(PATIENT_DAT.eof());
  ASSERT_TRUE(PATIENT_DAT.previous());
  EXPECT_EQ(PAT.PAT_ID.get(), 3);
}

TEST_P(KeyedFileTest, NextAndPreviousMoveAroundTheLastRead) {
  for (int id = 1; id <= 4; ++id) addPatient("P" + std::to_string(id), 0, id);
  PATIENT_DAT.setOrder(PAT_PAT_KEY);
  EXPECT_TRUE(PATIENT_DAT.bof());
  ASSERT_TRUE(PATIENT_DAT.next());
  ASSERT_TRUE(PATIENT_DAT.next());
  EXPECT_EQ(PAT.PAT_ID.get(), 2);
  // From record 2 this reads 1, not 2 again: previous() goes to the record before the last read.
  ASSERT_TRUE(PATIENT_DAT.previous());
  EXPECT_EQ(PAT.PAT_ID.get(), 1);
  EXPECT_TRUE(PATIENT_DAT.bof());
  EXPECT_FALSE(PATIENT_DAT.previous());
  ASSERT_TRUE(PATIENT_DAT.next());  // from before the start again
  EXPECT_EQ(PAT.PAT_ID.get(), 1);
}

TEST_P(KeyedFileTest, SkipMovesWithoutReadingAndStopsAtTheEnds) {
  for (int id = 1; id <= 10; ++id) addPatient("P", 0, id);
  PATIENT_DAT.setOrder(PAT_PAT_KEY);
  // Passes over records 1 to 3, so the next read gives 4.
  PATIENT_DAT.skip(3);
  PAT.FIRST = "UNTOUCHED";
  ASSERT_TRUE(PATIENT_DAT.next());
  EXPECT_EQ(PAT.PAT_ID.get(), 4);
  PATIENT_DAT.skip(-2);  // back over 3 to 2: the next read is 3
  ASSERT_TRUE(PATIENT_DAT.next());
  EXPECT_EQ(PAT.PAT_ID.get(), 3);
  // A skip beyond the end stops after the last record, so previous() then reads 10; the skip by
  // -100 stops before the first in the same way.
  PATIENT_DAT.skip(100);
  EXPECT_TRUE(PATIENT_DAT.eof());
  ASSERT_TRUE(PATIENT_DAT.previous());
  EXPECT_EQ(PAT.PAT_ID.get(), 10);
  PATIENT_DAT.skip(-100);
  EXPECT_TRUE(PATIENT_DAT.bof());
  ASSERT_TRUE(PATIENT_DAT.next());
  EXPECT_EQ(PAT.PAT_ID.get(), 1);
}

TEST_P(KeyedFileTest, GetByKeyReadsTheEqualRecordAndPositionsTheOrder) {
  addPatient("A", 0, 10);
  addPatient("B", 0, 20);
  addPatient("C", 0, 30);
  PATIENT_DAT.clear();
  ASSERT_TRUE(PAT.PAT_ID.set(20));
  ASSERT_TRUE(PATIENT_DAT.get(PAT_PAT_KEY));
  EXPECT_EQ(PAT.LAST.text(), "B");
  // The get has chosen the order as well as the record: next() follows the same key although
  // setOrder was not called.
  ASSERT_TRUE(PATIENT_DAT.next());
  EXPECT_EQ(PAT.PAT_ID.get(), 30);
}

TEST_P(KeyedFileTest, GetOfAMissingValueLeavesTheBufferAndClearsThePosition) {
  addPatient("A", 0, 10);
  PAT.LAST = "KEPT";
  ASSERT_TRUE(PAT.PAT_ID.set(99));
  EXPECT_FALSE(PATIENT_DAT.get(PAT_PAT_KEY));
  EXPECT_EQ(PATIENT_DAT.error(), kErrNoRecord);
  // Position 0 means that there is no current record, so a failed get cannot leave the earlier one
  // open to a put or remove.
  EXPECT_EQ(PATIENT_DAT.position(), 0);
  EXPECT_EQ(PAT.LAST.text(), "KEPT");
}

// A read that leaves the memo out blanks the memo buffer, and the record so
// read is not written back, which would write the blanks over the memo.
TEST_P(KeyedFileTest, AGetWithoutTheMemoBlanksItAndThatRecordIsNotWrittenBack) {
  PATIENT_DAT.clear();
  PAT.LAST = "A";
  ASSERT_TRUE(PAT.PAT_ID.set(10));
  std::memcpy(PAT_OBSERV, "KEEP", 4);
  ASSERT_TRUE(PATIENT_DAT.add()) << PATIENT_DAT.errorText();
  PATIENT_DAT.clear();
  // Filled with another letter after the clear, so the blanks found below can only come from the
  // read.
  std::memset(PAT_OBSERV, 'x', kPatObservSize);
  ASSERT_TRUE(PAT.PAT_ID.set(10));
  ASSERT_TRUE(PATIENT_DAT.getWithoutMemo(PAT_PAT_KEY)) << PATIENT_DAT.errorText();
  EXPECT_EQ(PAT.LAST.text(), "A");
  EXPECT_EQ(std::string(PAT_OBSERV, kPatObservSize), std::string(kPatObservSize, ' '));
  PAT.LAST = "B";
  EXPECT_FALSE(PATIENT_DAT.put());
  // The same error as for a write with nothing read: a record read without its memo does not count
  // as one that can be written.
  EXPECT_EQ(PATIENT_DAT.error(), kErrNoRecord);
  ASSERT_TRUE(PATIENT_DAT.get(PAT_PAT_KEY)) << PATIENT_DAT.errorText();
  EXPECT_EQ(PAT.LAST.text(), "A");
  EXPECT_EQ(std::string(PAT_OBSERV, 4), "KEEP");
  // Read with its memo, the record is written as ever.
  PAT.LAST = "C";
  EXPECT_TRUE(PATIENT_DAT.put()) << PATIENT_DAT.errorText();
}

TEST_P(KeyedFileTest, DuplicateOfAUniqueKeyIsRefusedAndChangesNothing) {
  addPatient("A", 1, 10);
  PATIENT_DAT.clear();
  PAT.LAST = "B";
  ASSERT_TRUE(PAT.PAT_ID.set(10));
  EXPECT_FALSE(PATIENT_DAT.add());
  EXPECT_EQ(PATIENT_DAT.error(), kErrDuplicateKey);
  EXPECT_EQ(PATIENT_DAT.records(), 1);
  // A walk along another key shows that the refused record left no trace in that order either: one
  // record, then the end.
  PATIENT_DAT.setOrder(PAT_NAME_KEY);
  ASSERT_TRUE(PATIENT_DAT.next());
  EXPECT_EQ(PAT.LAST.text(), "A");
  EXPECT_TRUE(PATIENT_DAT.eof());
}

TEST_P(KeyedFileTest, PutThatWouldDuplicateIsRefused) {
  addPatient("A", 1, 10);
  addPatient("B", 1, 20);
  // The add of B left B as the current record, so the put aims at B and would give it the id of A.
  ASSERT_TRUE(PAT.PAT_ID.set(10));
  EXPECT_FALSE(PATIENT_DAT.put());
  EXPECT_EQ(PATIENT_DAT.error(), kErrDuplicateKey);
  PATIENT_DAT.clear();
  ASSERT_TRUE(PAT.PAT_ID.set(20));
  EXPECT_TRUE(PATIENT_DAT.get(PAT_PAT_KEY));
  EXPECT_EQ(PAT.LAST.text(), "B");
}

TEST_P(KeyedFileTest, DuplicatesAllowedComeInRecordNumberOrder) {
  ASSERT_EQ(RECALLS_DAT.create(), kErrNone);
  ASSERT_EQ(RECALLS_DAT.open(), kErrNone);
  for (int id : {5, 3, 9}) {
    RECALLS_DAT.clear();
    ASSERT_TRUE(RCL.PAT_ID.set(id));
    RCL.DATE = 1000;
    ASSERT_TRUE(RECALLS_DAT.add());
  }
  RECALLS_DAT.clear();
  ASSERT_TRUE(RCL.PAT_ID.set(3));  // a second recall of patient 3
  RCL.DATE = 2000;
  // The date differs, but the patient id is unique in this file by itself.
  EXPECT_FALSE(RECALLS_DAT.add());
  EXPECT_EQ(RECALLS_DAT.error(), kErrDuplicateKey);

  RECALLS_DAT.setOrder(RCL_RCL_KEY);
  std::vector<int64_t> ids;
  while (!RECALLS_DAT.eof() && RECALLS_DAT.next()) ids.push_back(RCL.PAT_ID.get());
  // All three have the same date, so they come in the order they were added and not by patient id.
  EXPECT_EQ(ids, (std::vector<int64_t>{5, 3, 9}));
  // Backwards over the same value as well.
  ids.clear();
  while (!RECALLS_DAT.bof() && RECALLS_DAT.previous()) ids.push_back(RCL.PAT_ID.get());
  // Starts from the last read, 9, which is therefore not given again.
  EXPECT_EQ(ids, (std::vector<int64_t>{3, 5}));
}

TEST_P(KeyedFileTest, RecordNumbersStayAfterDeletesAndAreNotReused) {
  int64_t a = addPatient("A", 0, 1);
  int64_t b = addPatient("B", 0, 2);
  int64_t c = addPatient("C", 0, 3);
  ASSERT_TRUE(PATIENT_DAT.getRecord(b));
  ASSERT_TRUE(PATIENT_DAT.remove());
  EXPECT_EQ(PATIENT_DAT.position(), 0);
  EXPECT_FALSE(PATIENT_DAT.getRecord(b));
  ASSERT_TRUE(PATIENT_DAT.getRecord(c));
  EXPECT_EQ(PAT.LAST.text(), "C");
  ASSERT_TRUE(PATIENT_DAT.getRecord(a));
  EXPECT_EQ(PAT.LAST.text(), "A");
  int64_t d = addPatient("D", 0, 4);
  // The number of the deleted record lies free, yet a new record gets one above all given so far,
  // so an old number can never lead to another patient.
  EXPECT_GT(d, c);
  EXPECT_EQ(PATIENT_DAT.records(), 3);
}

TEST_P(KeyedFileTest, PutRewritesTheLastReadAndKeysFollow) {
  addPatient("BAKER", 0, 1);
  addPatient("CARTER", 0, 2);
  PATIENT_DAT.clear();
  PAT.LAST = "BAKER";
  PATIENT_DAT.setOrderAt(PAT_NAME_KEY);
  ASSERT_TRUE(PATIENT_DAT.next());
  PAT.LAST = "YOUNG";
  std::memcpy(PAT_OBSERV, "memo", 4);
  ASSERT_TRUE(PATIENT_DAT.put());
  PATIENT_DAT.setOrder(PAT_NAME_KEY);
  // CARTER is now first, since the rewritten record has moved from BAKER to YOUNG in the order.
  EXPECT_EQ(readForward(), (std::vector<int64_t>{2, 1}));
  // The walk ended on the rewritten record, so the memo buffer holds what was read back for it,
  // not what the test put there.
  EXPECT_EQ(std::string(PAT_OBSERV, 4), "memo");
}

TEST_P(KeyedFileTest, WritesWithoutALastReadAreRefused) {
  PATIENT_DAT.clear();
  // Nothing has been read or added since the file was opened, so there is no record for a write to
  // act on.
  EXPECT_FALSE(PATIENT_DAT.put());
  EXPECT_EQ(PATIENT_DAT.error(), kErrNoRecord);
  EXPECT_FALSE(PATIENT_DAT.remove());
}

TEST_P(KeyedFileTest, ClosedFileReportsNotOpen) {
  PATIENT_DAT.close();
  EXPECT_FALSE(PATIENT_DAT.next());
  EXPECT_FALSE(PATIENT_DAT.add());
  EXPECT_EQ(PATIENT_DAT.error(), kErrNotOpen);
}

TEST_P(KeyedFileTest, ClearBlanksStringsAndZerosNumbers) {
  // A pattern that is neither blank nor zero, so each field checked below must have been set by
  // clear().
  std::memset(&PAT, 0x55, sizeof PAT);
  PATIENT_DAT.clear();
  EXPECT_TRUE(PAT.LAST.isBlank());
  EXPECT_EQ(PAT.ACCT_ID.get(), 0);
  EXPECT_EQ(PAT.DOB.get(), 0);
  EXPECT_EQ(std::string(PAT_OBSERV, kPatObservSize), std::string(kPatObservSize, ' '));
}

TEST_P(KeyedFileTest, AbandonedHoldLeavesNothing) {
  addPatient("A", 0, 1);
  PATIENT_DAT.hold();
  addPatient("B", 0, 2);
  addPatient("C", 0, 3);
  // Reads C, the record just added under the hold, which a handle must see before the commit.
  ASSERT_TRUE(PATIENT_DAT.getRecord(PATIENT_DAT.position()));
  ASSERT_TRUE(PATIENT_DAT.remove());
  // One record before the hold, two added and one deleted: 1 + 2 - 1.
  EXPECT_EQ(PATIENT_DAT.records(), 2) << "the hold counts its own adds and deletes";
  PATIENT_DAT.abandonHold();
  EXPECT_EQ(PATIENT_DAT.records(), 1);
  // A hold given up must not stop the same handle from taking the next one.
  PATIENT_DAT.hold();
  addPatient("D", 0, 4);
  PATIENT_DAT.release();
  PATIENT_DAT.close();
  // Opened again so that the count comes from what was committed and not from what the handle
  // remembers.
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  EXPECT_EQ(PATIENT_DAT.records(), 2);
}

// Adds that wait for a batch (more than one batch here) go into the hold's
// transaction: kept by its release, whether or not they were sent before it,
// and gone with an abandoned hold; a clash with a unique key, with the file
// or within the batch, leaves only that record out.
TEST_P(KeyedFileTest, AddsSoonGoIntoTheHoldsTransaction) {
  enum class End { AddWaitingThenRelease, ReleaseAlone, Abandon };
  for (End end : {End::AddWaitingThenRelease, End::ReleaseAlone, End::Abandon}) {
    SCOPED_TRACE(static_cast<int>(end));
    // Each ending needs a file of its own. The handle is closed first, and emptyStore and the
    // removal of the path between them cover the different places where stores keep data.
    PATIENT_DAT.close();
    emptyStore(GetParam());
    std::filesystem::remove(PATIENT_DAT.path());
    ASSERT_EQ(PATIENT_DAT.create(), kErrNone) << PATIENT_DAT.errorText();
    ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
    addPatient("KEPT", 0, 10);
    PATIENT_DAT.hold();
    // Clashes: with the file, with an add to come in the same batch, and with
    // one in a later batch.
    for (int64_t id : {int64_t{10}, int64_t{1100}, int64_t{2005}}) {
      PATIENT_DAT.clear();
      ASSERT_TRUE(PAT.PAT_ID.set(id));
      // True even for id 10, which the file already has: a clash is settled when the batch is sent
      // and is not reported as a failure. The name stays blank, which marks these records for the
      // check at the end.
      ASSERT_TRUE(PATIENT_DAT.addSoon()) << PATIENT_DAT.errorText();
    }
    // 2500 ids, more than one batch. 1100 and 2005 are among them and come second here, so these
    // two adds are the ones left out.
    for (int64_t id = 1001; id <= 3500; ++id) {
      PATIENT_DAT.clear();
      PAT.LAST = "NEW";
      ASSERT_TRUE(PAT.PAT_ID.set(id));
      ASSERT_TRUE(PATIENT_DAT.addSoon()) << PATIENT_DAT.errorText();
    }
    if (end == End::AddWaitingThenRelease) {
      int64_t added = 0;
      ASSERT_TRUE(PATIENT_DAT.addWaiting(&added)) << PATIENT_DAT.errorText();
      // 2503 records were handed in; id 10 and the second 1100 and 2005 drop out, which leaves
      // 2500, and KEPT makes the 2501 of the count.
      EXPECT_EQ(added, 2500);
      EXPECT_EQ(PATIENT_DAT.records(), 2501);
    }
    if (end == End::Abandon)
      PATIENT_DAT.abandonHold();
    else
      PATIENT_DAT.release();
    // Adds that were still waiting are sent at the release, so their failure could show only now.
    ASSERT_EQ(PATIENT_DAT.error(), kErrNone) << PATIENT_DAT.errorText();
    PATIENT_DAT.close();
    ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
    int64_t expected = end == End::Abandon ? 1 : 2501;
    EXPECT_EQ(PATIENT_DAT.records(), expected);
    std::vector<int64_t> ids;
    for (KeyedWalk walk = PATIENT_DAT.walk(PAT_PAT_KEY); walk.next();) ids.push_back(PAT.PAT_ID.get());
    ASSERT_EQ(static_cast<int64_t>(ids.size()), expected);
    // KEPT has the lowest id, so it leads the walk whether or not the batch was kept.
    EXPECT_EQ(ids.front(), 10);
    for (int64_t id : {int64_t{1100}, int64_t{2005}}) {
      ASSERT_TRUE(PAT.PAT_ID.set(id));
      EXPECT_EQ(PATIENT_DAT.get(PAT_PAT_KEY), end != End::Abandon) << id;
      if (end != End::Abandon) {
        EXPECT_EQ(PAT.LAST.text(), "") << "the first add of " << id << " is the one kept";
      }
    }
  }
}

TEST_P(KeyedFileTest, TwoHandlesOnOneFileSeeEachOthersWrites) {
  // The second handle has its own record buffer; with PAT for both, a read through one would
  // overwrite what the other holds.
  PatientRecord other{};
  KeyedFile second(patientLayout(), &other);
  ASSERT_EQ(second.open(), kErrNone) << second.errorText();
  addPatient("A", 0, 1);
  // Counted without opening again: a handle must not go on with what it saw when it was opened.
  EXPECT_EQ(second.records(), 1);
  second.setOrder(PAT_NAME_KEY);
  ASSERT_TRUE(second.next());
  EXPECT_EQ(other.LAST.text(), "A");
}

TEST_P(KeyedFileTest, TheChangeStampMovesWithEveryWriteAnotherHandleCommits) {
  PatientRecord other{};
  KeyedFile second(patientLayout(), &other);
  ASSERT_EQ(second.open(), kErrNone) << second.errorText();
  // Stamps are taken through PATIENT_DAT while the writes go through second, as when one desk
  // watches for the changes of another.
  auto stamp = [] {
    int64_t s = 0;
    EXPECT_TRUE(PATIENT_DAT.changeStamp(&s)) << PATIENT_DAT.errorText();
    return s;
  };
  auto readAll = [&] {
    second.setOrder(PAT_NAME_KEY);
    while (second.next()) {
    }
    second.records();
  };
  auto addOne = [&](int64_t id) {
    second.clear();
    other.LAST = "B";
    EXPECT_TRUE(other.PAT_ID.set(id));
    EXPECT_TRUE(second.add()) << second.errorText();
  };
  addOne(1);
  int64_t before = stamp();
  readAll();
  // A stamp that moved with reads would make a watching desk load the same data over and over.
  EXPECT_EQ(stamp(), before) << "reads are no change";
  struct Write {
    const char* what;
    std::function<void()> write;
  };
  // They run in this order on one file. The rewrites and the delete first read a record, because
  // put and remove need a current one, and the add before them leaves two records, so the delete
  // still finds one.
  const Write writes[] = {
      {"an add", [&] { addOne(2); }},
      {"a rewrite", [&] {
         second.setOrder(PAT_NAME_KEY);
         ASSERT_TRUE(second.next());
         other.FIRST = "CHANGED";
         EXPECT_TRUE(second.put()) << second.errorText();
       }},
      {"a rewrite under a hold, as the daily sheet saves", [&] {
         second.hold();
         second.setOrder(PAT_NAME_KEY);
         ASSERT_TRUE(second.next());
         other.FIRST = "HELD";
         EXPECT_TRUE(second.put()) << second.errorText();
         second.release();
         EXPECT_EQ(second.error(), kErrNone) << second.errorText();
       }},
      {"a delete", [&] {
         second.setOrder(PAT_NAME_KEY);
         ASSERT_TRUE(second.next());
         EXPECT_TRUE(second.remove()) << second.errorText();
       }},
  };
  for (const Write& w : writes) {
    before = stamp();
    w.write();
    // Only a difference is asked for; nothing here relies on the stamp growing.
    EXPECT_NE(stamp(), before) << w.what;
    before = stamp();
    EXPECT_EQ(stamp(), before) << "after " << w.what << ", until the next change";
  }
}

TEST_P(KeyedFileTest, RecordsAndMemosKeepTheirExactBytes) {
  std::string bytes;
  // 37 and 256 have no common factor, so any 256 bytes in a row take each value once. A store that
  // ends text at a NUL or converts characters would change some of them.
  for (int i = 0; i < kPatObservSize; ++i) bytes += static_cast<char>((i * 37) % 256);  // NUL, 0xFF, all kinds
  addPatient("A", 0, 1);
  std::memset(&PAT, 0, sizeof PAT);
  for (size_t i = 0; i < sizeof PAT; ++i) reinterpret_cast<char*>(&PAT)[i] = static_cast<char>((i * 11 + 3) % 256);
  // The id is set after the fill, so the key is a proper number and differs from that of the first
  // record; the copy to compare with is taken after that.
  ASSERT_TRUE(PAT.PAT_ID.set(2));
  std::memcpy(PAT_OBSERV, bytes.data(), kPatObservSize);
  std::string record(reinterpret_cast<const char*>(&PAT), sizeof PAT);
  ASSERT_TRUE(PATIENT_DAT.add()) << PATIENT_DAT.errorText();
  int64_t number = PATIENT_DAT.position();
  // Empties both buffers, so the bytes compared below must come from the store.
  PATIENT_DAT.clear();
  ASSERT_TRUE(PATIENT_DAT.getRecord(number));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&PAT), sizeof PAT), record);
  EXPECT_EQ(std::string(PAT_OBSERV, kPatObservSize), bytes);
}

// Strings fold the letters A-Z only and compare every other byte as a byte;
// numbers compare by value, negative ones first.
TEST_P(KeyedFileTest, KeysOrderStringsByFoldedBytesAndNumbersByValue) {
  addPatient("\xE9TOILE", 0, 1);  // a byte above every ASCII letter
  addPatient("zed", 0, 2);
  addPatient("[BRACKET", 0, 3);    // between 'Z' and 'a' as bytes, before both folded
  addPatient("Abel", 0, 4);
  addPatient("abel", -5, 5);
  addPatient("ABEL", 3, 6);
  addPatient("_UNDER", 0, 7);
  PATIENT_DAT.setOrder(PAT_NAME_KEY);
  // '[' and '_' come before the folded letters, which are compared as small ones. The three
  // spellings of ABEL are equal, so their accounts -5, 0 and 3 decide; then zed, and last the byte
  // 0xE9.
  EXPECT_EQ(readForward(), (std::vector<int64_t>{3, 7, 5, 4, 6, 2, 1}));
  // The same order backwards, and a start in the middle ignoring case.
  std::vector<int64_t> back;
  while (!PATIENT_DAT.bof() && PATIENT_DAT.previous()) back.push_back(PAT.PAT_ID.get());
  // Starts before the last read, so id 1 is missing here.
  EXPECT_EQ(back, (std::vector<int64_t>{2, 6, 4, 5, 7, 3}));
  PATIENT_DAT.clear();
  PAT.LAST = "ZE";
  PATIENT_DAT.setOrderAt(PAT_NAME_KEY);
  EXPECT_EQ(readForward(), (std::vector<int64_t>{2, 1}));
}

// Hears of waits for a busy file, from any thread.
struct WaitRecorder : BusyWaitListener {
  void waiting(WaitKind kind, const std::string& fileName, int64_t) override {
    // Other kinds of wait and other files are passed over, so the flag stands for a wait for this
    // one file.
    if (kind == WaitKind::FileInUse && fileName.find("PATIENT.DAT") != std::string::npos) told = true;
  }
  void waitEnded() override { ended = true; }
  // Atomic, because a waiting thread sets them while the test runs on its own.
  std::atomic<bool> told{false}, ended{false};
};

// The cases of a second handle waiting or racing, which the memory store (one
// process's own) has no way to play.
class SharedKeyedFileTest : public KeyedFileTest {};

TEST_P(SharedKeyedFileTest, AHoldKeepsAnotherHandlesWriteWaitingUntilRelease) {
  WaitRecorder recorder;
  // Set before the second thread starts, so that its wait cannot be missed. It is taken off again
  // below, since the environment is given the address of a local object.
  rt().env().setBusyListener(&recorder);
  addPatient("A", 0, 1);
  PATIENT_DAT.hold();
  ASSERT_TRUE(PATIENT_DAT.held()) << PATIENT_DAT.errorText();
  std::atomic<bool> added{false};
  // The thread opens its own handle on its own record, as another desk would; sharing PATIENT_DAT
  // would put its write inside the hold.
  std::thread other([&] {
    PatientRecord rec{};
    KeyedFile second(patientLayout(), &rec);
    ASSERT_EQ(second.open(), kErrNone) << second.errorText();
    second.clear();
    rec.LAST = "OTHER";
    ASSERT_TRUE(rec.PAT_ID.set(99));
    EXPECT_TRUE(second.add()) << second.errorText();
    added = true;
  });
  // Time for the other add to reach the hold. If the thread is slow to start, the check below
  // still passes, so a busy machine does not fail it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(added) << "a write went past the hold";
  // The holder itself must not be kept waiting by its own hold.
  addPatient("B", 0, 2);
  PATIENT_DAT.release();
  // After the join the other write is done, so the count is settled: A, B and OTHER.
  other.join();
  EXPECT_TRUE(added);
  EXPECT_EQ(PATIENT_DAT.records(), 3);
  rt().env().setBusyListener(nullptr);
  EXPECT_TRUE(recorder.told) << "the wait was not told, so no desk would see the busy notice";
  EXPECT_TRUE(recorder.ended);
}

TEST_P(SharedKeyedFileTest, AHoldsWritesReachTheChangeStampAtItsCommit) {
  PatientRecord other{};
  KeyedFile second(patientLayout(), &other);
  ASSERT_EQ(second.open(), kErrNone) << second.errorText();
  addPatient("A", 0, 1);
  int64_t before = 0, during = 0, after = 0;
  ASSERT_TRUE(PATIENT_DAT.changeStamp(&before));
  second.hold();
  second.setOrder(PAT_NAME_KEY);
  ASSERT_TRUE(second.next());
  other.FIRST = "HELD";
  ASSERT_TRUE(second.put()) << second.errorText();
  // Read through the first handle while the write of the second is made but not committed; the
  // read must succeed and not wait for the hold.
  ASSERT_TRUE(PATIENT_DAT.changeStamp(&during)) << PATIENT_DAT.errorText();
  second.release();
  ASSERT_TRUE(PATIENT_DAT.changeStamp(&after));
  EXPECT_EQ(during, before) << "a stamp read during the hold would stand for what it has not yet committed";
  // The same write must show once it is committed, or a desk that read during the hold would keep
  // the old data.
  EXPECT_NE(after, during);
}

// Two desks that open the calendar for the first time at once both find
// APPOINTS.DAT missing and both make it; the one that comes second must open
// the file the other made, not report its own create's failure.
TEST_P(SharedKeyedFileTest, OpenOrCreateByDesksAtOnceOpensTheOneFileMade) {
  constexpr int kDesks = 8;
  for (int round = 0; round < 5; ++round) {
    // Lets the threads go together, so that several are likely to find the file missing. A latch
    // serves once, so each round makes its own.
    std::latch start(kDesks);
    // One element for each thread, read after the joins, so no lock is needed.
    std::vector<std::string> failures(kDesks);
    std::vector<std::thread> desks;
    for (int d = 0; d < kDesks; ++d) {
      desks.emplace_back([&, d] {
        DailyRecord rec{};
        // Each handle gets its own record and memo buffer; the threads share no memory through
        // which a read could spoil another's.
        std::vector<char> memo(dailyLayout().memoSize);
        KeyedFile file(dailyLayout(), &rec, memo.data());
        start.arrive_and_wait();
        if (file.openOrCreate() != kErrNone) failures[d] = file.errorText();
        file.close();
      });
    }
    for (std::thread& t : desks) t.join();
    for (int d = 0; d < kDesks; ++d) EXPECT_EQ(failures[d], "") << "round " << round << ", desk " << d;
    APPOINTS_DAT.close();
    ASSERT_EQ(APPOINTS_DAT.open(), kErrNone) << APPOINTS_DAT.errorText();
    // Opened through one more handle: the file must be whole and empty, however many desks tried
    // to make it.
    EXPECT_EQ(APPOINTS_DAT.records(), 0);
    APPOINTS_DAT.close();
    if (GetParam() == StoreKind::Sqlite) {
      // The next round needs the file missing again, or the desks would just open it and not race
      // to create it.
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(dir_.path() + "/APPOINTS.DAT" + suffix);
    } else {
      Status dropped = PgStore(PgCluster::get().conninfo(), rt().env()).drop("APPOINTS.DAT");
      ASSERT_TRUE(dropped.ok()) << dropped.text;
    }
  }
}


INSTANTIATE_TEST_SUITE_P(Stores, KeyedFileTest,
                         ::testing::Values(StoreKind::Sqlite, StoreKind::Memory, StoreKind::Postgres), storeName);
// The memory store stays out of this suite, for the reason given at the fixture; the two SQL
// stores also run the whole suite above.
INSTANTIATE_TEST_SUITE_P(Stores, SharedKeyedFileTest, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         storeName);

}  // namespace
}  // namespace vek
