// A data file held by another process: the program waits for it, and after a
// second row 24 says which file it is waiting for while the status line goes
// on ticking; the notice goes when the wait ends.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "data/data_files.h"
#include "runtime/screen/busy_notice.h"
#include "runtime/sqlite/sqlite_handles.h"
#include "runtime/base/values.h"
#include "support/child_process.h"
#include "support/fake_clock.h"
#include "support/screen_fixture.h"

namespace vek {
namespace {

// A clock whose every reading is 100 ms after the last: a wait of seconds
// passes for the program in a few dozen of its looks at the clock.
class HurryingClock : public FakeClock {
 public:
  int64_t monotonicMs() override {
    advanceMs(100);
    return FakeClock::monotonicMs();
  }
};

// Holds the write lock of `path` from another process until `*release` is
// closed; returns once the lock is taken.
pid_t holdFromAnotherProcess(const std::string& path, int* release) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  pid_t pid = forkUntilReady([&](const std::function<void()>& ready) {
    ::close(ends[1]);
    int rc = SQLITE_OK;
    SqliteDb db = openSqlite(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
    if (sqlite3_exec(db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) ready();
    char c;
    while (::read(ends[0], &c, 1) > 0) {
    }
    sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr);
  });
  ::close(ends[0]);
  *release = ends[1];
  return pid;
}

// What the desk saw while the wait lasted, noted on every call of the store;
// once the wait has lasted 2.3 s on the program's clock, the holder lets go.
class WatchedNotice : public BusyNotice {
 public:
  void waiting(WaitKind kind, const std::string& fileName, int64_t waitedMs) override {
    BusyNotice::waiting(kind, fileName, waitedMs);
    bool shown = kind == WaitKind::FileInUse && clip(scr().text(24, 2, 79)) == text(kind, fileName);
    if (waitedMs < kShowAfterMs - 100 && shown) shownEarly = true;
    if (shown) sawNotice = true;
    longest = waitedMs;
    if (waitedMs >= 2300 && release >= 0) {
      ::close(release);
      release = -1;
    }
  }
  bool shownEarly = false, sawNotice = false;
  int64_t longest = 0;
  int release = -1;
};

class BusyNoticeTest : public ScreenFixture {
 protected:
  void TearDown() override {
    rt().env().setBusyListener(nullptr);
    APPOINTS_DAT.close();
    ScreenFixture::TearDown();
  }
};

TEST_F(BusyNoticeTest, AfterASecondRow24SaysWhatIsWaitedForAndTheClockTicks) {
  ASSERT_EQ(APPOINTS_DAT.create(), kErrNone);
  ASSERT_EQ(APPOINTS_DAT.open(), kErrNone);
  rt().setClock(std::make_unique<HurryingClock>());
  int ticks = 0;
  rt().setIdle([&] { ++ticks; }, 1);
  rt().runIdle();
  ticks = 0;
  scr().put(24, 1, "the key legend", 0x0E);
  WatchedNotice notice;
  rt().env().setBusyListener(&notice);

  pid_t holder = holdFromAnotherProcess(APPOINTS_DAT.path(), &notice.release);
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
