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
#include "support/small_disk.h"

namespace vek {
namespace {

int32_t theDay() { return dateOf(7, 3, 1990); }

class SaveFailureTest : public SchedulerFixture {};

TEST_F(SaveFailureTest, AFullDiskIsReportedAndTheStoredDayIsKept) {
  SmallDisk disk;
  if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
  currentEnv().setDataDirectory(disk.path());
  ASSERT_EQ(APPOINTS_DAT.create(), kErrNone) << APPOINTS_DAT.errorText();
  openAppointments();
  storeDay(theDay(), {{1, "BEFORE"}}, 1, 0);

  std::string shown;
  term().key(kDown).type("AFTER").then([&] { disk.fill(); }).key(kF2);
  term().then([&] { shown = text(24, 1, 80); }).key(kEnter);
  std::string stopped;
  try {
    run([] { GET_APPT(theDay()); });
  } catch (const StopRequest& s) {
    stopped = s.message;
  }
  EXPECT_EQ(stopped, "Could not write APPOINTS.DAT: disk full.");
  EXPECT_NE(shown.find("APPOINTS.DAT: disk full"), std::string::npos) << shown;

  disk.empty();
  APPOINTS_DAT.close();
  EXPECT_EQ(checkSqliteFile(disk.path() + "/APPOINTS.DAT", dailyLayout()), std::vector<std::string>{});
  std::vector<StoredDay> days = storedDays(theDay());
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].slot(1), "BEFORE");
  EXPECT_TRUE(days[0].record.APPOINTMENT[1].isBlank());
  EXPECT_TRUE(storedHistory(theDay()).empty()) << "the save that failed left an entry";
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
