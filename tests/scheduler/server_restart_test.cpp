// The day's file on a real database server that restarts while the sheet is
// open: the save the desk presses during the restart fails with the reason
// and the prompt that the sheet is kept; F2 once the server is back saves
// what was typed.
#include <gtest/gtest.h>

#include "frame/globals.h"
#include "runtime/base/date.h"
#include "runtime/base/keys.h"
#include "runtime/base/values.h"
#include "runtime/postgres/pg_store.h"
#include "scheduler/daily_sheet.h"
#include "scheduler/scheduler_fixture.h"
#include "support/pg_cluster.h"

namespace vek {
namespace {

class ServerRestartTest : public SchedulerFixture {
 protected:
  void TearDown() override {
    if (halted_ && !resumed_) PgCluster::get().resume();
    APPOINTS_DAT.close();
    rt().env().setStoreFactory(nullptr);
    SchedulerFixture::TearDown();
  }
  bool halted_ = false, resumed_ = false;
};

TEST_F(ServerRestartTest, ASaveDuringARestartKeepsTheSheetAndF2SavesItAfter) {
  VEK_NEED_PG();
  const PgCluster& cluster = PgCluster::get();
  cluster.wipe();
  const std::string conninfo = cluster.conninfo();
  rt().env().setStoreFactory([conninfo] { return std::make_unique<PgStore>(conninfo, currentEnv()); });
  APPOINTS_DAT.close();
  ASSERT_EQ(APPOINTS_DAT.openOrCreate(), kErrNone) << APPOINTS_DAT.errorText();
  const int32_t day = dateOf(7, 3, 1990);

  std::string shown, slot;
  term().key(kDown).type("DURING RESTART").then([&] { halted_ = cluster.halt(); }).key(kF2);
  term().then([&] {
    shown = clip(text(23, 2, 79)) + " " + clip(text(24, 2, 79));
    resumed_ = cluster.resume();
  });
  term().key(kEnter).then([&] { slot = clip(text(4, 7, 32)); }).key(kF2);
  run([day] { GET_APPT(day); });
  ASSERT_TRUE(halted_ && resumed_);
  EXPECT_EQ(shown, "APPOINTS.DAT: the database server at " + cluster.dir() +
                       " cannot be reached. Press any key, then F2 to try again");
  EXPECT_EQ(slot, "DURING RESTART");
  APP.DATE = day;
  ASSERT_TRUE(APPOINTS_DAT.get(APP_DATE_KEY)) << APPOINTS_DAT.errorText();
  EXPECT_EQ(APP.APPOINTMENT[1].text(), "DURING RESTART");
}

}  // namespace
}  // namespace vek
