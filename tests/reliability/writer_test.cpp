// The data files under the worst a workstation can do to them: a writer killed
// with SIGKILL at random moments, 200 times, and two writers saving the same
// days and recalls at once. Afterwards every file passes `vekdata check`,
// every write whose call had returned is in the file, and nothing is partial.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "data/data_files.h"
#include "runtime/keyed_file.h"
#include "support/child_process.h"
#include "support/screen_fixture.h"
#include "support/writer_plan.h"

namespace vek {
namespace {

struct Journal {
  std::map<int32_t, std::string> days;  // the last text each day was saved with
  std::map<int64_t, bool> recalls;      // whether each patient's recall is there
  long steps = 0;                       // complete steps (a day and a recall each)
  std::string pending;                  // a line cut in two by a read

  void take(const std::string& bytes) {
    pending += bytes;
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::istringstream line(pending.substr(0, nl));
      pending.erase(0, nl + 1);
      char kind = 0;
      line >> kind;
      if (kind == 'D') {
        int32_t date;
        std::string text;
        line >> date >> text;
        days[date] = text;
      } else if (kind == 'R') {
        int64_t patient;
        int present;
        line >> patient >> present;
        recalls[patient] = present != 0;
        ++steps;
      }
    }
  }
};

using Writer = Child;

Writer startWriter(const std::string& dir, const std::string& tag, long first, double seconds) {
  std::vector<std::string> argv = {DAY_WRITER, dir, tag, std::to_string(first)};
  if (seconds > 0) argv.push_back(std::to_string(seconds));
  Writer w = startChild(argv, ChildOutput{true, "", ""});
  EXPECT_GE(w.pid, 0) << "cannot start " << DAY_WRITER;
  return w;
}

// Reads the writer's journal for `ms` milliseconds (or to its end: ms < 0).
void readJournal(const Writer& w, int ms, Journal* journal) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 3600000 : ms);
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
    if (left <= 0) return;
    pollfd p{w.out, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buf[4096];
    ssize_t n = read(w.out, buf, sizeof buf);
    if (n <= 0) return;
    journal->take(std::string(buf, static_cast<size_t>(n)));
  }
}

int finish(Writer& w, Journal* journal) {
  readJournal(w, -1, journal);  // whatever reached the pipe before the end counts
  close(w.out);
  return waitChild(w.pid);
}

int vekdataCheck(const std::string& dir) {
  Child tool = startChild({VEKDATA, "-C", dir, "check"}, ChildOutput{false, "/dev/null", "/dev/null"});
  return tool.pid < 0 ? -1 : waitChild(tool.pid);
}

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeTempDir();
    setDataDirectory(dir_);
    ASSERT_EQ(APPOINTS_DAT.create(), kErrNone);
    ASSERT_EQ(RECALLS_DAT.create(), kErrNone);
  }
  void TearDown() override {
    APPOINTS_DAT.close();
    RECALLS_DAT.close();
    removeTree(dir_);
  }
  // Slot 1 of a day as the file holds it ("" when the day has no record).
  std::string storedDay(int32_t date) {
    APPOINTS_DAT.clear();
    APP.DATE = date;
    if (!APPOINTS_DAT.get(APP_DATE_KEY)) return "";
    EXPECT_EQ(APP.AM + APP.PM, 1) << "counts of " << date;
    return APP.APPOINTMENT[0].text();
  }
  bool storedRecall(int64_t patient) {
    RECALLS_DAT.clear();
    (void)RCL.PAT_ID.set(patient);
    return RECALLS_DAT.get(RCL_PAT_KEY);
  }
  std::string dir_;
};

TEST_F(WriterTest, KilledAtRandomMomentsLosesNoWriteThatReturned) {
  std::mt19937 random(20261222);
  Journal confirmed;
  long next = 0;
  for (int round = 0; round < 200; ++round) {
    Writer w = startWriter(dir_, "K", next, 0);
    Journal journal = confirmed;
    long stepsBefore = journal.steps;
    readJournal(w, std::uniform_int_distribution<int>(1, 40)(random), &journal);
    kill(w.pid, SIGKILL);
    int status = finish(w, &journal);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "the writer failed on its own in round " << round;
    // The step after the last one confirmed may or may not have reached the file.
    WriterStep inFlight = writerStep("K", next + (journal.steps - stepsBefore));
    ASSERT_EQ(APPOINTS_DAT.open(), kErrNone) << APPOINTS_DAT.errorText();
    ASSERT_EQ(RECALLS_DAT.open(), kErrNone) << RECALLS_DAT.errorText();
    for (int d = 0; d < kWriterDays; ++d) {
      int32_t date = dateOf(6, 1, 1990) + d;
      std::string stored = storedDay(date);
      auto it = journal.days.find(date);
      std::string expected = it == journal.days.end() ? "" : it->second;
      if (date == inFlight.date && stored == inFlight.text) stored = expected;
      ASSERT_EQ(stored, expected) << "day " << d << " after round " << round;
    }
    for (int64_t p = 1; p <= kWriterPatients; ++p) {
      bool stored = storedRecall(p);
      bool expected = journal.recalls.count(p) && journal.recalls[p];
      if (p == inFlight.patient) {
        journal.recalls[p] = stored;  // either is right; the file now tells
        continue;
      }
      ASSERT_EQ(stored, expected) << "recall of " << p << " after round " << round;
    }
    if (inFlight.date && storedDay(inFlight.date) == inFlight.text) journal.days[inFlight.date] = inFlight.text;
    APPOINTS_DAT.close();
    RECALLS_DAT.close();
    if (round % 50 == 49) {
      ASSERT_EQ(vekdataCheck(dir_), 0) << "after round " << round;
    }
    next += (journal.steps - stepsBefore) + 1;  // the in-flight step is never repeated
    journal.pending.clear();
    confirmed = journal;
  }
  EXPECT_GT(confirmed.steps, 50) << "the writers were killed before they wrote anything";
  EXPECT_EQ(vekdataCheck(dir_), 0);
}

TEST_F(WriterTest, TwoWritersAtOnceKeepEveryDayWhole) {
  Journal a, b;
  Writer wa = startWriter(dir_, "A", 0, 10);
  Writer wb = startWriter(dir_, "B", 0, 10);
  // Both journals are read together so neither writer blocks on a full pipe.
  for (;;) {
    pollfd p[2] = {{wa.out, POLLIN, 0}, {wb.out, POLLIN, 0}};
    if (poll(p, 2, 20000) <= 0) break;
    bool open = false;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP))) { open = true; continue; }
      char buf[4096];
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? a : b).take(std::string(buf, static_cast<size_t>(n)));
        open = true;
      }
    }
    if (!open) break;
  }
  int sa = finish(wa, &a), sb = finish(wb, &b);
  ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0) << "writer A failed or showed an error";
  ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0) << "writer B failed or showed an error";
  EXPECT_GT(a.steps, 10);
  EXPECT_GT(b.steps, 10);
  ASSERT_EQ(APPOINTS_DAT.open(), kErrNone);
  ASSERT_EQ(RECALLS_DAT.open(), kErrNone);
  EXPECT_EQ(APPOINTS_DAT.records(), kWriterDays);  // one record per day, never two
  for (int d = 0; d < kWriterDays; ++d) {
    int32_t date = dateOf(6, 1, 1990) + d;
    std::string stored = storedDay(date);
    EXPECT_TRUE(stored == a.days[date] || stored == b.days[date])
        << "day " << d << " holds " << stored << ", not " << a.days[date] << " or " << b.days[date];
  }
  for (int64_t p = 1; p <= kWriterPatients; ++p) {
    bool stored = storedRecall(p);
    EXPECT_TRUE(stored == a.recalls[p] || stored == b.recalls[p]) << "recall of " << p;
  }
  APPOINTS_DAT.close();
  RECALLS_DAT.close();
  EXPECT_EQ(vekdataCheck(dir_), 0);
}

}  // namespace
}  // namespace vek
