// A daily sheet whose day cannot be read or written: the disk fills while the
// day is saved, or the stored record is damaged. The desk is told why in its
// own words, and the file keeps the day as it was.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "frame/globals.h"
#include "scheduler/daily_sheet.h"
#include "runtime/base/date.h"
#include "runtime/base/keys.h"
#include "runtime/sqlite/sqlite_handles.h"
#include "runtime/sqlite/sqlite_store.h"
#include "runtime/base/values.h"
#include "scheduler/scheduler_fixture.h"
#include "support/file_bytes.h"
#include "support/forwarding_store.h"
#include "support/small_disk.h"

namespace vek {
namespace {

int32_t theDay() { return dateOf(7, 3, 1990); }

class SaveFailureTest : public SchedulerFixture {};

// A full disk may pass: the desk reads why and that F2 tries again, goes back
// to the sheet with what it typed, and saves it once there is room.
TEST_F(SaveFailureTest, AFullDiskIsReportedAndTheSheetIsKeptForF2Again) {
  SmallDisk disk;
  if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
  currentEnv().setDataDirectory(disk.path());
  ASSERT_EQ(APPOINTS_DAT.create(), kErrNone) << APPOINTS_DAT.errorText();
  openAppointments();
  storeDay(theDay(), {{1, "BEFORE"}}, 1, 0);

  std::string shown, back;
  term().key(kDown).type("AFTER").then([&] { disk.fill(); }).key(kF2);
  term().then([&] { shown = clip(text(24, 1, 80)); }).key(kEnter);
  term().then([&] {
    back = clip(text(4, 7, 32));
    disk.empty();
  });
  term().key(kF2);
  run([] { GET_APPT(theDay()); });
  EXPECT_EQ(shown, " Could not write APPOINTS.DAT: disk full. - press any key, then F2 to try again");
  EXPECT_EQ(back, "AFTER");

  APPOINTS_DAT.close();
  EXPECT_EQ(checkSqliteFile(disk.path() + "/APPOINTS.DAT", dailyLayout()), std::vector<std::string>{});
  std::vector<StoredDay> days = storedDays(theDay());
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].slot(1), "BEFORE");
  EXPECT_EQ(days[0].slot(2), "AFTER");
  // The save that failed left no entry, the one that worked its own.
  std::vector<HistoryEntry> history = storedHistory(theDay());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].slot, 2);
  EXPECT_EQ(history[0].after, "AFTER");
}

// The day's file fails the save once, at the hold or at the write, with
// `failure`; then it works again.
class FailingOnce : public ForwardingStore {
 public:
  static inline Status failure;
  static inline bool atHold = false;
  FailingOnce() : ForwardingStore(std::make_unique<SqliteStore>(currentEnv())) {}
  Status begin() override { return atHold && failing() ? failOnce() : ForwardingStore::begin(); }
  Status update(int64_t n, const std::string& r, const std::string& m) override {
    return !atHold && failing() ? failOnce() : ForwardingStore::update(n, r, m);
  }

 private:
  static bool failing() { return !failure.ok(); }
  static Status failOnce() {
    Status s = failure;
    failure = Status{};
    return s;
  }
};

// A failure that may pass keeps the sheet, slots and notes as typed, and F2
// saves them; any other ends the program, and its prompt says so, with the
// stored day as it was.
TEST_F(SaveFailureTest, OnlyAFailureThatMayPassLeavesTheDeskOnTheSheet) {
  const struct {
    const char* name;
    Status failure;
    bool atHold;
    bool kept;
  } cases[] = {
      {"a server restarting, at the hold",
       {kErrIo, "Could not hold APPOINTS.DAT: the database server at db1 is restarting; try again in a moment."},
       true, true},
      {"a server gone, at the write", {kErrIo, "APPOINTS.DAT: the database server at db1 cannot be reached."}, false,
       true},
      {"a refusal", {kErrAccessDenied, "Could not write APPOINTS.DAT: the database server at db1 refused: no."}, false,
       false},
  };
  static int32_t date = theDay();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    date = date + 1;  // a day of its own
    APPOINTS_DAT.close();
    ASSERT_EQ(APPOINTS_DAT.open(), kErrNone);
    storeDay(date, {{1, "BEFORE"}}, 1, 0);
    rt().env().setStoreFactory([] { return std::make_unique<FailingOnce>(); });
    FailingOnce::failure = c.failure;
    FailingOnce::atHold = c.atHold;
    openAppointments();
    std::string shown, slot, notes;
    term().key(kDown).type("TYPED").key(kF5).type("Call the lab").key(kF2).key(kF2);
    term().then([&] { shown = clip(text(23, 2, 79)) + " " + clip(text(24, 2, 79)); }).key(kEnter);
    std::string stopped;
    if (c.kept) {
      term().then([&] {
        slot = clip(text(4, 7, 32));
        notes = text(24, 69, 12);
      });
      term().key(kF2);
    }
    try {
      run([] { GET_APPT(date); });
    } catch (const StopRequest& s) {
      stopped = s.message;
    }
    rt().env().setStoreFactory(nullptr);
    APPOINTS_DAT.close();
    std::optional<StoredDay> day = storedDay(date);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->slot(1), "BEFORE");
    if (c.kept) {
      EXPECT_NE(shown.find(c.failure.text), std::string::npos) << shown;
      EXPECT_NE(shown.find("F2"), std::string::npos) << shown;
      EXPECT_EQ(slot, "TYPED");
      EXPECT_EQ(notes, "NOTES Posted");
      EXPECT_EQ(stopped, "");
      EXPECT_EQ(day->slot(2), "TYPED");
      EXPECT_EQ(clip(day->notes), "Call the lab");
    } else {
      EXPECT_EQ(stopped, c.failure.text);
      EXPECT_NE(shown.find("end the program"), std::string::npos) << shown;
      EXPECT_TRUE(day->record.APPOINTMENT[1].isBlank());
    }
  }
}

TEST_F(SaveFailureTest, ARecordOfTheWrongLengthIsDamageNeverPaddedAndWrittenBack) {
  storeDay(theDay(), {{1, "STORED"}}, 1, 0);
  std::string path = dataDir() + "/APPOINTS.DAT";
  {
    int rc = SQLITE_OK;
    SqliteDb db = openSqlite(path, SQLITE_OPEN_READWRITE, &rc);
    ASSERT_EQ(rc, SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db.get(), "UPDATE vek_records SET record = substr(record, 1, 100)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
  }
  openAppointments();
  std::string before = readFileBytes(path);

  std::string shown;
  term().then([&] { shown = clip(text(24, 1, 80)); }).key(kEnter);
  term().type("TYPED").key(kF2).key(kF2);  // keys for a sheet that must not open
  expectScriptLeftOver(7);
  run([] { GET_APPT(theDay()); });
  EXPECT_NE(shown.find("APPOINTS.DAT is damaged"), std::string::npos) << shown;
  APPOINTS_DAT.close();
  EXPECT_EQ(readFileBytes(path), before);
  EXPECT_EQ(storedDayCount(), 1);
}

}  // namespace
}  // namespace vek
