// The recall list when another desk works the same recalls, and when a write
// fails: a recall deleted elsewhere is no error, and a search that cannot be
// stored says why and leaves RECALLS.DAT as it was, never "NO RECALLS".
#include <gtest/gtest.h>

#include "recall_fixture.h"
#include "runtime/env/env.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/base/keys.h"
#include "runtime/sqlite/sqlite_store.h"
#include "runtime/base/values.h"
#include "support/forwarding_store.h"
#include "support/small_disk.h"
#include "recalls/recall_list.h"

namespace vek {
namespace {

// The SQLite store, except that a walk of RECALLS.DAT by date fails after
// two records, as a disk or a server may fail in the middle of a read.
class WalkFailingStore : public ForwardingStore {
 public:
  WalkFailingStore() : ForwardingStore(std::make_unique<SqliteStore>(currentEnv())) {}
  std::unique_ptr<StoreCursor> scan(int key, Direction d, const KeyPosition* from) override {
    std::unique_ptr<StoreCursor> inner = ForwardingStore::scan(key, d, from);
    if (layout() != &recallLayout() || key != RCL_RCL_KEY) return inner;
    return std::make_unique<FailingCursor>(std::move(inner));
  }

 private:
  struct FailingCursor : StoreCursor {
    explicit FailingCursor(std::unique_ptr<StoreCursor> c) : inner(std::move(c)) {}
    Status next(StoredRecord* out, KeyPosition* at) override {
      if (given++ == 2) return Status{kErrIo, "Could not read RECALLS.DAT: I/O error."};
      return inner->next(out, at);
    }
    std::unique_ptr<StoreCursor> inner;
    int given = 0;
  };
};

class RecallFailureTest : public RecallFixture {
 protected:
  void SetUp() override {
    RecallFixture::SetUp();
    useRange(jan1, mar31);
  }
  void duePatients(int n) {
    std::vector<PatientSpec> ps;
    for (int i = 1; i <= n; ++i) ps.push_back({.id = 100 + i, .last = "P" + std::to_string(100 + i), .lastAppt = jan1 + i});
    addPatients(ps);
  }
  std::string count() const { return text(22, 67, 4); }
  const int32_t jan1 = dateOf(1, 1, 1990), mar31 = dateOf(3, 31, 1990);
};

TEST_F(RecallFailureTest, DelOfARecallAnotherDeskDeletedIsNoError) {
  duePatients(3);
  term().then([&] {
    RecallRecord record{};
    KeyedFile other(recallLayout(), &record);
    ASSERT_EQ(other.open(), kErrNone);
    ASSERT_TRUE(record.PAT_ID.set(101));
    ASSERT_TRUE(other.get(RCL_PAT_KEY));
    ASSERT_TRUE(other.remove());
  });
  term().key(kDel).then([&] { EXPECT_EQ(count(), "   2"); });
  term().key(kF10);
  run(PAT_RCL);  // a stop would throw past run()
  std::vector<std::pair<int64_t, int32_t>> left = {{102, jan1 + 2}, {103, jan1 + 3}};
  EXPECT_EQ(storedRecalls(), left);
}

TEST_F(RecallFailureTest, ASearchOnAFullDiskIsReportedAndAddsNothing) {
  SmallDisk disk;
  if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
  PATIENT_DAT.close();
  currentEnv().setDataDirectory(disk.path());
  ASSERT_EQ(PATIENT_DAT.create(), kErrNone) << PATIENT_DAT.errorText();
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  duePatients(400);
  addRecalls({{101, jan1}});
  // The disk fills once the files are open, just before the search.
  ProcedureMap::get().replace("LGR_DAT", [&](const Args&) {
    FROM_DATE = jan1;
    TO_DATE = mar31;
    disk.fill();
    return Value{};
  });
  std::string shown;
  term().then([&] { shown = text(24, 1, 80); }).key(kEnter);
  std::string stopped;
  try {
    run(PAT_RCL);
  } catch (const StopRequest& s) {
    stopped = s.message;
  }
  EXPECT_EQ(stopped, "Could not write RECALLS.DAT: disk full.");
  EXPECT_NE(shown.find("RECALLS.DAT: disk full"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("NO RECALLS"), std::string::npos) << shown;

  disk.empty();
  RECALLS_DAT.close();
  EXPECT_EQ(checkSqliteFile(disk.path() + "/RECALLS.DAT", recallLayout()), std::vector<std::string>{});
  std::vector<std::pair<int64_t, int32_t>> before = {{101, jan1}};
  EXPECT_EQ(storedRecalls(), before);
}

TEST_F(RecallFailureTest, AListLoadThatFailsPartwaySaysWhy) {
  duePatients(4);
  addRecalls({{101, jan1 + 1}, {102, jan1 + 2}, {103, jan1 + 3}, {104, jan1 + 4}});
  rt().env().setStoreFactory([] { return std::make_unique<WalkFailingStore>(); });
  std::string shown;
  term().then([&] { shown = text(24, 1, 80); }).key(kEnter);
  term().then([&] { EXPECT_EQ(count(), "   2"); }).key(kF10);
  run(PAT_RCL);
  rt().env().setStoreFactory(nullptr);
  EXPECT_NE(shown.find("Could not read RECALLS.DAT: I/O error."), std::string::npos) << shown;
}

// A patient who has gone leaves a row without a name; a patient who cannot
// be read now does too, and the desk is told why.
TEST_F(RecallFailureTest, ANameThatCannotBeReadIsToldWhy) {
  duePatients(2);
  rt().env().setStoreFactory([] { return std::make_unique<PatientReadFailingStore>(); });
  PATIENT_DAT.close();
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  std::string shown;
  std::string label;
  term().then([&] { shown = text(23, 1, 80) + text(24, 1, 80); }).key(kEnter);
  term().then([&] { EXPECT_EQ(count(), "   2"); }).key(kF5);
  term().then([&] { label = text(23, 1, 80) + text(24, 1, 80); }).key(kEnter);
  std::string after;  // the page drawn again after F5 does not say it a second time
  term().then([&] { after = text(23, 1, 80) + text(24, 1, 80); }).key(kF10);
  run(PAT_RCL);
  rt().env().setStoreFactory(nullptr);
  const char* why = "Could not read PATIENT.DAT: the database server at db1 cannot be reached.";
  EXPECT_NE(shown.find(why), std::string::npos) << shown;
  EXPECT_NE(label.find(why), std::string::npos) << "F5 Print Label: " << label;
  EXPECT_EQ(after.find("Could not read"), std::string::npos) << after;
}

// A desk started while the server restarted, so PATIENT.DAT did not open:
// the recall list opens it again, and leaves it open for the rest of the run
// (the picker needs it too), as if it had opened at start-up.
TEST_F(RecallFailureTest, APatientFileThatFailedToOpenAtStartStaysOpenAfterTheList) {
  duePatients(1);
  rt().env().setStoreFactory([] { return std::make_unique<RestartingServer>(); });
  RestartingServer::restarting = true;
  PATIENT_DAT.close();
  ASSERT_EQ(PATIENT_DAT.open(), kErrIo);
  RestartingServer::restarting = false;
  term().then([&] { EXPECT_EQ(count(), "   1"); }).key(kF10);
  run(PAT_RCL);
  rt().env().setStoreFactory(nullptr);
  EXPECT_TRUE(PATIENT_DAT.isOpen());
}

}  // namespace
}  // namespace vek
