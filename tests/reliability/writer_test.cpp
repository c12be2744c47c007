// The data files under the worst a workstation can do to them: a writer killed
// with SIGKILL at random moments, 200 times, and two writers saving the same
// days and recalls at once, on the SQLite files and on the database server;
// there also a writer whose connection the server cuts in the middle of its
// saves. Afterwards every file passes `vekdata check`, every write whose call
// had returned is in the file, nothing is partial, and the book's history
// holds an entry exactly for each save that reached the file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "data/data_files.h"
#include "data/day_history.h"
#include "runtime/env/env.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/screen/runtime.h"
#include "runtime/system/system_env.h"
#include "support/child_process.h"
#include "support/pg_cluster.h"
#include "support/screen_fixture.h"
#include "support/writer_plan.h"

namespace vek {
namespace {

struct Journal {
  std::map<int32_t, std::string> days;  // the last text each day was saved with
  std::map<int32_t, std::vector<std::string>> saves;  // every text each day was saved with, in order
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
        saves[date].push_back(text);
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

// vekdata check's output, and whether it passed.
ChildRun vekdataCheckRun(const std::string& dir) { return runProgram({VEKDATA, "-C", dir, "check"}); }

int vekdataCheck(const std::string& dir) {
  Child tool = startChild({VEKDATA, "-C", dir, "check"}, ChildOutput{false, "/dev/null", "/dev/null"});
  return tool.pid < 0 ? -1 : waitChild(tool.pid);
}

enum class Store { Sqlite, Postgres };

class WriterTest : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    if (GetParam() == Store::Postgres) {
      VEK_NEED_PG();
      PgCluster::get().wipe();
      // The writers and vekdata inherit the setting, as desks of one office.
      ::setenv("VEK_DATABASE", PgCluster::get().conninfo().c_str(), 1);
      StoreFactory factory;
      std::string error = storeNamed(rt().env(), PgCluster::get().conninfo(), &factory).text;
      rt().env().setStoreFactory(factory);
      ASSERT_TRUE(error.empty()) << error;
    }
    dir_ = makeTempDir();
    currentEnv().setDataDirectory(dir_);
    ASSERT_EQ(APPOINTS_DAT.create(), kErrNone);
    ASSERT_EQ(RECALLS_DAT.create(), kErrNone);
  }
  void TearDown() override {
    APPOINTS_DAT.close();
    RECALLS_DAT.close();
    if (!dir_.empty()) removeTree(dir_);
    ::unsetenv("VEK_DATABASE");
    rt().env().setStoreFactory(nullptr);
  }
  // Slot 1 of a day as the file holds it ("" when the day has no record).
  std::string storedDay(int32_t date) {
    APPOINTS_DAT.clear();
    APP.DATE = date;
    if (!APPOINTS_DAT.get(APP_DATE_KEY)) return "";
    EXPECT_EQ(APP.AM + APP.PM, 1) << "counts of " << date;
    return APP.APPOINTMENT[0].text();
  }
  // The texts that slot 1 of a day was saved with, as the book's history
  // keeps them, in order.
  std::vector<std::string> slotOneHistory(int32_t date) {
    std::vector<HistoryEntry> entries;
    EXPECT_TRUE(readDayHistory(APPOINTS_DAT, date, 1, &entries)) << APPOINTS_DAT.errorText();
    std::vector<std::string> afters;
    for (const HistoryEntry& e : entries) afters.push_back(e.after);
    return afters;
  }
  bool storedRecall(int64_t patient) {
    RECALLS_DAT.clear();
    (void)RCL.PAT_ID.set(patient);
    return RECALLS_DAT.get(RCL_PAT_KEY);
  }

  // After a writer ended in the middle of step `inFlight`: every step it
  // confirmed is in the files, the one in flight whole or not at all.
  void expectConfirmedSteps(Journal* journal, const WriterStep& inFlight, int round) {
    ASSERT_EQ(APPOINTS_DAT.open(), kErrNone) << APPOINTS_DAT.errorText();
    ASSERT_EQ(RECALLS_DAT.open(), kErrNone) << RECALLS_DAT.errorText();
    for (int d = 0; d < kWriterDays; ++d) {
      int32_t date = dateOf(6, 1, 1990) + d;
      std::string stored = storedDay(date);
      auto it = journal->days.find(date);
      std::string expected = it == journal->days.end() ? "" : it->second;
      bool inFlightSaved = date == inFlight.date && stored == inFlight.text;
      if (inFlightSaved) stored = expected;
      ASSERT_EQ(stored, expected) << "day " << d << " after round " << round;
      // The history has an entry exactly for each save that reached the file
      // (the step in flight may have told of its day before its recall failed).
      std::vector<std::string>& saves = journal->saves[date];
      if (inFlightSaved && (saves.empty() || saves.back() != inFlight.text)) saves.push_back(inFlight.text);
      ASSERT_EQ(slotOneHistory(date), saves) << "history of day " << d << " after round " << round;
    }
    for (int64_t p = 1; p <= kWriterPatients; ++p) {
      bool stored = storedRecall(p);
      bool expected = journal->recalls.count(p) && journal->recalls[p];
      if (p == inFlight.patient) {
        journal->recalls[p] = stored;  // either is right; the file now tells
        continue;
      }
      ASSERT_EQ(stored, expected) << "recall of " << p << " after round " << round;
    }
    if (inFlight.date && storedDay(inFlight.date) == inFlight.text) journal->days[inFlight.date] = inFlight.text;
    APPOINTS_DAT.close();
    RECALLS_DAT.close();
  }

  // Runs `rounds` writers, each ended by `end` after a random while; the
  // writer may also stop by itself with exit code `allowedExit` (0: never).
  void endWritersAtRandomMoments(int rounds, const std::function<void(const Writer&, Journal*)>& end,
                                 int allowedExit) {
    std::mt19937 random(20261222);
    Journal confirmed;
    long next = 0;
    for (int round = 0; round < rounds; ++round) {
      Writer w = startWriter(dir_, "K", next, 0);
      Journal journal = confirmed;
      long stepsBefore = journal.steps;
      // A writer on the server needs longer to connect before its first save.
      int longest = GetParam() == Store::Postgres ? 200 : 40;
      readJournal(w, std::uniform_int_distribution<int>(1, longest)(random), &journal);
      end(w, &journal);
      ASSERT_GT(w.pid, 0) << "no writer in round " << round;  // kill(-1) would end every process
      kill(w.pid, SIGKILL);
      int status = finish(w, &journal);
      ASSERT_TRUE(WIFSIGNALED(status) ||
                  (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == allowedExit)))
          << "the writer failed on its own in round " << round;
      // The step after the last one confirmed may or may not have reached the file.
      WriterStep inFlight = writerStep("K", next + (journal.steps - stepsBefore));
      expectConfirmedSteps(&journal, inFlight, round);
      if (HasFatalFailure()) return;
      if (round % 50 == 49) {
        ASSERT_EQ(vekdataCheck(dir_), 0) << "after round " << round;
      }
      next += (journal.steps - stepsBefore) + 1;  // the in-flight step is never repeated
      journal.pending.clear();
      confirmed = journal;
    }
    EXPECT_GT(confirmed.steps, 50) << "the writers were ended before they wrote anything";
    EXPECT_EQ(vekdataCheck(dir_), 0);
  }

  std::string dir_;
};

TEST_P(WriterTest, KilledAtRandomMomentsLosesNoWriteThatReturned) {
  endWritersAtRandomMoments(200, [](const Writer&, Journal*) {}, 0);
}

// Only a database server has connections to cut.
class ServerWriterTest : public WriterTest {};

// The server cuts the writer's connections in the middle of whatever it was
// doing; the writer shows the failure and stops (exit 3) or goes on with a new
// connection, and is killed a moment later in any case.
TEST_P(ServerWriterTest, ConnectionCutByTheServerMidSaveLeavesNoHalfWrittenRecord) {
  endWritersAtRandomMoments(
      60,
      [](const Writer& w, Journal* journal) {
        PgCluster::get().sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'vek'");
        readJournal(w, 30, journal);  // what it confirms after the cut counts as well
      },
      3);
}

TEST_P(WriterTest, TwoWritersAtOnceKeepEveryDayWhole) {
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
    // Each desk's saves, and only they, in the order each desk made them.
    std::vector<std::string> kept = slotOneHistory(date), ofA, ofB;
    for (const std::string& text : kept) (text[0] == 'A' ? ofA : ofB).push_back(text);
    EXPECT_EQ(ofA, a.saves[date]) << "day " << d;
    EXPECT_EQ(ofB, b.saves[date]) << "day " << d;
  }
  for (int64_t p = 1; p <= kWriterPatients; ++p) {
    bool stored = storedRecall(p);
    EXPECT_TRUE(stored == a.recalls[p] || stored == b.recalls[p]) << "recall of " << p;
  }
  APPOINTS_DAT.close();
  RECALLS_DAT.close();
  EXPECT_EQ(vekdataCheck(dir_), 0);
}

// A check of a sound office that desks write meanwhile never reports damage:
// the count, the records and every key's walk are read from one snapshot.
TEST_P(WriterTest, ACheckWhileAWriterWritesFindsNothingWrong) {
  Journal journal;
  Writer w = startWriter(dir_, "A", 0, 6);
  int checks = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    readJournal(w, 10, &journal);
    ChildRun run = vekdataCheckRun(dir_);
    ASSERT_TRUE(run.finished && run.code == 0) << "check " << checks << " while the writer wrote:\n" << run.out << run.err;
    ++checks;
  }
  int status = finish(w, &journal);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed or showed an error";
  EXPECT_GT(journal.steps, 10);
  EXPECT_GE(checks, 5);
}

std::string storeName(const ::testing::TestParamInfo<Store>& info) {
  return info.param == Store::Sqlite ? "Sqlite" : "Postgres";
}

INSTANTIATE_TEST_SUITE_P(Stores, WriterTest, ::testing::Values(Store::Sqlite, Store::Postgres), storeName);
INSTANTIATE_TEST_SUITE_P(Stores, ServerWriterTest, ::testing::Values(Store::Postgres), storeName);

}  // namespace
}  // namespace vek
