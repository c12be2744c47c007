// A data file held by another process: the program waits for it, and after a
// second row 24 says which file it is waiting for while the status line goes
// on ticking; the notice goes when the wait ends.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "data/data_files.h"
#include "runtime/busy_notice.h"
#include "runtime/sqlite_handles.h"
#include "runtime/values.h"
#include "support/child_process.h"
#include "support/screen_fixture.h"

namespace vek {
namespace {

// What the desk saw while the wait lasted, noted on every call of the store.
class WatchedNotice : public BusyNotice {
 public:
  void waiting(const std::string& fileName, int64_t waitedMs) override {
    BusyNotice::waiting(fileName, waitedMs);
    bool shown = clip(scr().text(24, 2, 79)) == text(fileName);
    if (waitedMs < kShowAfterMs - 100 && shown) shownEarly = true;
    if (shown) sawNotice = true;
    longest = waitedMs;
  }
  bool shownEarly = false, sawNotice = false;
  int64_t longest = 0;
};

// Holds the write lock of `path` from another process for `ms` milliseconds;
// returns once the lock is taken.
pid_t holdFromAnotherProcess(const std::string& path, int ms) {
  return forkUntilReady([&](const std::function<void()>& ready) {
    int rc = SQLITE_OK;
    SqliteDb db = openSqlite(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
    if (sqlite3_exec(db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) ready();
    usleep(static_cast<useconds_t>(ms) * 1000);
    sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr);
  });
}

class BusyNoticeTest : public ScreenFixture {
 protected:
  void TearDown() override {
    setBusyWaitListener(nullptr);
    APPOINTS_DAT.close();
    ScreenFixture::TearDown();
  }
};

TEST_F(BusyNoticeTest, AfterASecondRow24SaysWhatIsWaitedForAndTheClockTicks) {
  ASSERT_EQ(APPOINTS_DAT.create(), kErrNone);
  ASSERT_EQ(APPOINTS_DAT.open(), kErrNone);
  rt().setClock(std::make_unique<SystemClock>());
  int ticks = 0;
  rt().setIdle([&] { ++ticks; }, 1);
  rt().runIdle();
  ticks = 0;
  scr().put(24, 1, "the key legend", 0x0E);
  WatchedNotice notice;
  setBusyWaitListener(&notice);

  pid_t holder = holdFromAnotherProcess(APPOINTS_DAT.path(), 2300);
  ASSERT_GT(holder, 0);
  APPOINTS_DAT.hold();  // waits for the other process
  EXPECT_EQ(APPOINTS_DAT.error(), kErrNone) << APPOINTS_DAT.errorText();
  APPOINTS_DAT.release();
  waitChild(holder);

  EXPECT_GT(notice.longest, 1500);
  EXPECT_TRUE(notice.sawNotice);
  EXPECT_FALSE(notice.shownEarly) << "the notice waits a second";
  EXPECT_GE(ticks, 1) << "the status line went on during the wait";
  EXPECT_EQ(scr().text(24, 1, 14), "the key legend") << "the notice went with the wait";
}

}  // namespace
}  // namespace vek
