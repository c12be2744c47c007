// Keyed files on both stores: every operation, its end-of-file rule, unique
// keys, stable record numbers and the order of PAT:NAME_KEY.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/data_files.h"
#include "runtime/keyed_file.h"
#include "runtime/runtime.h"
#include "support/memory_store.h"
#include "runtime/sqlite_store.h"
#include "support/temp_dir.h"

namespace vek {
namespace {

enum class StoreKind { Sqlite, Memory };

class KeyedFileTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    if (GetParam() == StoreKind::Memory) {
      MemoryStore::dropAll();
      rt().env().setStoreFactory([] { return std::make_unique<MemoryStore>(); });
    } else {
      rt().env().setStoreFactory(nullptr);
    }
    setDataDirectory(dir_.path());
    ASSERT_EQ(PATIENT_DAT.create(), kErrNone) << PATIENT_DAT.errorText();
    ASSERT_EQ(PATIENT_DAT.open(), kErrNone) << PATIENT_DAT.errorText();
  }
  void TearDown() override {
    PATIENT_DAT.close();
    RECALLS_DAT.close();
    rt().env().setStoreFactory(nullptr);
    setDataDirectory(".");
  }

  // Adds a patient and returns its record number.
  int64_t addPatient(const std::string& last, int64_t acct, int64_t id, const std::string& first = "ANN") {
    PATIENT_DAT.clear();
    PAT.LAST = last;
    PAT.FIRST = first;
    EXPECT_TRUE(PAT.ACCT_ID.set(acct));
    EXPECT_TRUE(PAT.PAT_ID.set(id));
    EXPECT_TRUE(PATIENT_DAT.add()) << PATIENT_DAT.errorText();
    return PATIENT_DAT.position();
  }

  // The patient ids along the current order from where the file stands.
  std::vector<int64_t> readForward() {
    std::vector<int64_t> ids;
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
  EXPECT_NE(PATIENT_DAT.create(), kErrNone);
  EXPECT_TRUE(PATIENT_DAT.isOpen());
}

TEST_P(KeyedFileTest, EmptyOrderIsAtEndAtOnce) {
  PATIENT_DAT.setOrder(PAT_NAME_KEY);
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
  EXPECT_EQ(readForward(), (std::vector<int64_t>{5, 2, 3, 4, 1}));
  EXPECT_TRUE(PATIENT_DAT.eof());
  EXPECT_EQ(PATIENT_DAT.records(), 5);
}

TEST_P(KeyedFileTest, SetOrderAtFindsTheFirstNotLessIgnoringCase) {
  addPatient("SMITH", 1, 1);
  addPatient("SALT", 1, 2);
  addPatient("TAYLOR", 1, 3);
  PATIENT_DAT.clear();
  PAT.LAST = "sm";
  PATIENT_DAT.setOrderAt(PAT_NAME_KEY);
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
  PATIENT_DAT.skip(3);
  PAT.FIRST = "UNTOUCHED";
  ASSERT_TRUE(PATIENT_DAT.next());
  EXPECT_EQ(PAT.PAT_ID.get(), 4);
  PATIENT_DAT.skip(-2);  // back over 3 to 2: the next read is 3
  ASSERT_TRUE(PATIENT_DAT.next());
  EXPECT_EQ(PAT.PAT_ID.get(), 3);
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
  ASSERT_TRUE(PATIENT_DAT.next());
  EXPECT_EQ(PAT.PAT_ID.get(), 30);
}

TEST_P(KeyedFileTest, GetOfAMissingValueLeavesTheBufferAndClearsThePosition) {
  addPatient("A", 0, 10);
  PAT.LAST = "KEPT";
  ASSERT_TRUE(PAT.PAT_ID.set(99));
  EXPECT_FALSE(PATIENT_DAT.get(PAT_PAT_KEY));
  EXPECT_EQ(PATIENT_DAT.error(), kErrNoRecord);
  EXPECT_EQ(PATIENT_DAT.position(), 0);
  EXPECT_EQ(PAT.LAST.text(), "KEPT");
}

TEST_P(KeyedFileTest, DuplicateOfAUniqueKeyIsRefusedAndChangesNothing) {
  addPatient("A", 1, 10);
  PATIENT_DAT.clear();
  PAT.LAST = "B";
  ASSERT_TRUE(PAT.PAT_ID.set(10));
  EXPECT_FALSE(PATIENT_DAT.add());
  EXPECT_EQ(PATIENT_DAT.error(), kErrDuplicateKey);
  EXPECT_EQ(PATIENT_DAT.records(), 1);
  PATIENT_DAT.setOrder(PAT_NAME_KEY);
  ASSERT_TRUE(PATIENT_DAT.next());
  EXPECT_EQ(PAT.LAST.text(), "A");
  EXPECT_TRUE(PATIENT_DAT.eof());
}

TEST_P(KeyedFileTest, PutThatWouldDuplicateIsRefused) {
  addPatient("A", 1, 10);
  addPatient("B", 1, 20);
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
  EXPECT_FALSE(RECALLS_DAT.add());
  EXPECT_EQ(RECALLS_DAT.error(), kErrDuplicateKey);

  RECALLS_DAT.setOrder(RCL_RCL_KEY);
  std::vector<int64_t> ids;
  while (!RECALLS_DAT.eof() && RECALLS_DAT.next()) ids.push_back(RCL.PAT_ID.get());
  EXPECT_EQ(ids, (std::vector<int64_t>{5, 3, 9}));
  // Backwards over the same value as well.
  ids.clear();
  while (!RECALLS_DAT.bof() && RECALLS_DAT.previous()) ids.push_back(RCL.PAT_ID.get());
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
  EXPECT_EQ(readForward(), (std::vector<int64_t>{2, 1}));
  EXPECT_EQ(std::string(PAT_OBSERV, 4), "memo");
}

TEST_P(KeyedFileTest, WritesWithoutALastReadAreRefused) {
  PATIENT_DAT.clear();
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
  PATIENT_DAT.abandonHold();
  EXPECT_EQ(PATIENT_DAT.records(), 1);
  PATIENT_DAT.hold();
  addPatient("D", 0, 4);
  PATIENT_DAT.release();
  PATIENT_DAT.close();
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  EXPECT_EQ(PATIENT_DAT.records(), 2);
}

TEST_P(KeyedFileTest, TwoHandlesOnOneFileSeeEachOthersWrites) {
  PatientRecord other{};
  KeyedFile second(patientLayout(), &other);
  ASSERT_EQ(second.open(), kErrNone) << second.errorText();
  addPatient("A", 0, 1);
  EXPECT_EQ(second.records(), 1);
  second.setOrder(PAT_NAME_KEY);
  ASSERT_TRUE(second.next());
  EXPECT_EQ(other.LAST.text(), "A");
}

INSTANTIATE_TEST_SUITE_P(Stores, KeyedFileTest, ::testing::Values(StoreKind::Sqlite, StoreKind::Memory),
                         [](const auto& param_info) { return param_info.param == StoreKind::Sqlite ? "Sqlite" : "Memory"; });

}  // namespace
}  // namespace vek
