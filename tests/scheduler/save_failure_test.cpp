// A daily sheet whose save fails: the disk fills while the day is written. The
// desk is told why in its own words, and the file keeps the day as it was.
#include <gtest/gtest.h>

#include "frame/globals.h"
#include "frame/procedures.h"
#include "runtime/date.h"
#include "runtime/keys.h"
#include "runtime/sqlite_store.h"
#include "runtime/values.h"
#include "scheduler/scheduler_fixture.h"
#include "support/small_disk.h"

namespace vek {
namespace {

int32_t theDay() { return dateOf(7, 3, 1990); }

class SaveFailureTest : public SchedulerFixture {};

TEST_F(SaveFailureTest, AFullDiskIsReportedAndTheStoredDayIsKept) {
  SmallDisk disk;
  if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
  setDataDirectory(disk.path());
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
}

}  // namespace
}  // namespace vek
