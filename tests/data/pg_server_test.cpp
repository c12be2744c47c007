// The database server as offices run it: a pgbouncer in transaction pooling
// mode in front of it, one connection per desk, a login whose search_path
// points elsewhere, TLS with the office's own CA, a server that is stopped,
// full or restarting. Each on real parts: private servers of the test's own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "data/data_files.h"
#include "runtime/base/date.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/postgres/pg_session.h"
#include "runtime/postgres/pg_store.h"
#include "runtime/screen/runtime.h"
#include "support/pg_bouncer.h"
#include "support/pg_cluster.h"
#include "support/temp_dir.h"

namespace vek {
namespace {

class PgServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VEK_NEED_PG();
    PgCluster::get().wipe();
    useServer(PgCluster::get().conninfo());
  }
  void TearDown() override {
    APPOINTS_DAT.close();
    PATIENT_DAT.close();
    RECALLS_DAT.close();
    rt().env().setStoreFactory(nullptr);
    rt().env().setBusyListener(nullptr);
    rt().env().setVariables([](const char* name) -> const char* { return std::getenv(name); });
  }
  static void useServer(const std::string& conninfo) {
    rt().env().setStoreFactory([conninfo] { return std::make_unique<PgStore>(conninfo, currentEnv()); });
  }
  static std::string sql(const std::string& statements) { return PgCluster::get().sql(statements); }
  static int connections() { return std::atoi(sql("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'vek'").c_str()); }
  static void addPatient(const std::string& last, int64_t id) {
    PATIENT_DAT.clear();
    PAT.LAST = last;
    ASSERT_TRUE(PAT.PAT_ID.set(id));
    ASSERT_TRUE(PATIENT_DAT.add()) << PATIENT_DAT.errorText();
  }
};

// What the busy listener heard: the kinds of wait, and the longest gap
// between two calls while one lasted.
struct HeardWaits : BusyWaitListener {
  void waiting(WaitKind kind, const std::string& what, int64_t waitedMs) override {
    kinds.insert(static_cast<int>(kind));
    lastWhat = what;
    auto now = std::chrono::steady_clock::now();
    if (calls++ > 0) longestGapMs = std::max<int64_t>(longestGapMs, std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
    last = now;
    longestMs = std::max(longestMs, waitedMs);
    if (onWait) onWait(kind, waitedMs);
  }
  void waitEnded() override { ++ended; }
  bool heard(WaitKind kind) const { return kinds.count(static_cast<int>(kind)) != 0; }
  std::set<int> kinds;
  std::string lastWhat;
  int calls = 0, ended = 0;
  int64_t longestGapMs = 0, longestMs = 0;
  std::chrono::steady_clock::time_point last;
  std::function<void(WaitKind, int64_t)> onWait;
};

// A desk books slot `slot` of one day `rounds` times over, each time under a
// hold, with a record buffer of its own.
std::string bookRounds(int slot, int rounds) {
  DailyRecord rec{};
  std::vector<char> memo(dailyLayout().memoSize, ' ');
  KeyedFile day(dailyLayout(), &rec, memo.data());
  if (day.open() != kErrNone) return day.errorText();
  for (int round = 1; round <= rounds; ++round) {
    day.hold();
    if (day.error() != kErrNone) return "hold: " + day.errorText();
    day.clear();
    rec.DATE = dateOf(7, 3, 1990);
    bool found = day.get(APP_DATE_KEY);
    if (!found && day.error() != kErrNoRecord) return "get: " + day.errorText();
    if (!found) {
      day.clear();
      rec.DATE = dateOf(7, 3, 1990);
    }
    rec.APPOINTMENT[slot - 1] = "DESK " + std::to_string(slot) + " ROUND " + std::to_string(round);
    if (!(found ? day.put() : day.add())) return "write: " + day.errorText();
    day.release();
    if (day.error() != kErrNone) return "release: " + day.errorText();
  }
  return "";
}

// pgbouncer in transaction mode hands each transaction any server session:
// with one server connection for both, two desks book the same day through
// it, every hold whole, and each desk's bookings are all there.
TEST_F(PgServerTest, TwoDesksBookThroughAPoolerInTransactionMode) {
  PgBouncer bouncer(PgCluster::get(), {"default_pool_size=1", "max_client_conn=20"});
  VEK_NEED_PGBOUNCER(bouncer);
  useServer(bouncer.conninfo());
  ASSERT_EQ(APPOINTS_DAT.openOrCreate(), kErrNone) << APPOINTS_DAT.errorText();
  std::string a, b;
  std::thread deskA([&] { a = bookRounds(1, 15); });
  std::thread deskB([&] { b = bookRounds(2, 15); });
  deskA.join();
  deskB.join();
  EXPECT_EQ(a, "");
  EXPECT_EQ(b, "");
  APP.DATE = dateOf(7, 3, 1990);
  ASSERT_TRUE(APPOINTS_DAT.get(APP_DATE_KEY)) << APPOINTS_DAT.errorText();
  EXPECT_EQ(APP.APPOINTMENT[0].text(), "DESK 1 ROUND 15");
  EXPECT_EQ(APP.APPOINTMENT[1].text(), "DESK 2 ROUND 15");
  EXPECT_EQ(APPOINTS_DAT.records(), 1);
}

// One statement through a session, as a store sends it: first the settings
// of its transaction when the session does not hold them; the text of the
// first column of its one row, or why not.
std::string askSession(PgSession& session, const std::string& sql) {
  std::vector<PgStatement> statements;
  if (session.transactionSettings()) statements.push_back({session.transactionSettings()});
  statements.push_back({&sql});
  PgReply reply;
  Status s = session.request(statements,
                             [&](size_t i, PGresult* r) {
                               if (i + 1 != statements.size()) return false;
                               reply.reset(r);
                               return true;
                             },
                             WaitKind::ServerAnswer, "TEST");
  if (!s.ok()) return "failed: " + s.text;
  return reply.rows() == 1 ? reply.bytes(0, 0) : "no row";
}

// Straight to the server a desk's session keeps its settings and the
// statements it has sent; through a pooler in transaction mode (two server
// connections, so that transactions change hands) it keeps neither, and
// every transaction has the settings all the same.
TEST_F(PgServerTest, ASessionKeepsStatementsAndSettingsOnlyWhenItIsTheDesksOwn) {
  PgBouncer bouncer(PgCluster::get(), {"default_pool_size=2", "max_client_conn=20"});
  VEK_NEED_PGBOUNCER(bouncer);
  const std::string settings =
      "SELECT current_setting('statement_timeout') || ' ' || current_setting('search_path') || ' ' || "
      "current_setting('synchronous_commit') || ' ' || current_setting('idle_in_transaction_session_timeout')";
  const std::string kept = "SELECT count(*)::text FROM pg_catalog.pg_prepared_statements";
  struct Case {
    const char* name;
    std::string conninfo;
    bool keeps;
  } cases[] = {{"straight", PgCluster::get().conninfo() + " options='-c statement_timeout=0 -c search_path=evil'", true},
               {"pooled", bouncer.conninfo(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PgSession session(c.conninfo, currentEnv());
    ASSERT_TRUE(session.ready().ok());
    EXPECT_EQ(session.keepsStatements(), c.keeps);
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(askSession(session, settings), "20s pg_catalog on 1min");
      EXPECT_EQ(askSession(session, kept) != "0", c.keeps);
    }
  }
}

// A statement the session kept that the server no longer has (a pooler
// taken for the server, or DEALLOCATE): the request that met it fails, and
// the session keeps nothing from then on, its next requests whole again.
TEST_F(PgServerTest, ASessionWhoseKeptStatementsAreGoneStopsKeepingThem) {
  PgSession session(PgCluster::get().conninfo(), currentEnv());
  ASSERT_TRUE(session.ready().ok());
  ASSERT_TRUE(session.keepsStatements());
  const std::string one = "SELECT '1'::text";
  EXPECT_EQ(askSession(session, one), "1");
  EXPECT_EQ(askSession(session, "DEALLOCATE ALL"), "no row");
  EXPECT_NE(askSession(session, one).find("failed: "), std::string::npos);
  EXPECT_FALSE(session.keepsStatements());
  EXPECT_EQ(askSession(session, one), "1");
  EXPECT_EQ(askSession(session, "SELECT current_setting('statement_timeout')"), "20s");
}

// One connection however many files a desk has open; a hold is the
// transaction of that connection, the reads of other files inside it go on,
// another handle of the held file stays outside it, and a connection cut
// during the hold fails the hold, not the reads.
TEST_F(PgServerTest, ADeskHoldsOneConnectionAndItsHoldsKeepTheirMeaning) {
  ASSERT_EQ(PATIENT_DAT.create(), kErrNone);
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  ASSERT_EQ(APPOINTS_DAT.openOrCreate(), kErrNone);
  ASSERT_EQ(RECALLS_DAT.openOrCreate(), kErrNone) << RECALLS_DAT.errorText();
  addPatient("A", 1);
  EXPECT_EQ(APPOINTS_DAT.records(), 0);
  EXPECT_EQ(RECALLS_DAT.records(), 0);
  EXPECT_EQ(connections(), 1);

  // A recall search: RECALLS.DAT held while PATIENT.DAT is read and added to
  // by a second handle, which is not inside the hold.
  RECALLS_DAT.hold();
  ASSERT_EQ(RECALLS_DAT.error(), kErrNone) << RECALLS_DAT.errorText();
  ASSERT_TRUE(RCL.PAT_ID.set(1));
  RCL.DATE = dateOf(1, 1, 1990);
  ASSERT_TRUE(RECALLS_DAT.add());
  PatientRecord other{};
  KeyedFile patients(patientLayout(), &other);
  ASSERT_EQ(patients.open(), kErrNone);
  patients.clear();
  ASSERT_TRUE(other.PAT_ID.set(2));
  ASSERT_TRUE(patients.add()) << patients.errorText();
  int walked = 0;
  for (KeyedWalk walk = PATIENT_DAT.walk(PAT_PAT_KEY); walk.next();) ++walked;
  EXPECT_EQ(walked, 2);
  RECALLS_DAT.abandonHold();
  EXPECT_EQ(RECALLS_DAT.records(), 0);
  EXPECT_EQ(PATIENT_DAT.records(), 2) << "the add outside the hold was given up with it";

  // A hold of the same file through another handle is a transaction of its
  // own: the handle's reads outside it do not see its writes.
  APPOINTS_DAT.hold();
  DailyRecord day{};
  std::vector<char> memo(dailyLayout().memoSize, ' ');
  KeyedFile days(dailyLayout(), &day, memo.data());
  ASSERT_EQ(days.open(), kErrNone);
  APPOINTS_DAT.clear();
  APP.DATE = dateOf(7, 3, 1990);
  ASSERT_TRUE(APPOINTS_DAT.add());
  EXPECT_EQ(days.records(), 0) << "a write inside the hold was seen outside it";
  APPOINTS_DAT.release();
  EXPECT_EQ(days.records(), 1);
  days.close();
  patients.close();

  // The connection is cut during a hold: the hold fails, and says so; the
  // next reads of every file connect again.
  RECALLS_DAT.hold();
  ASSERT_TRUE(RECALLS_DAT.add());
  sql("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE application_name = 'vek'");
  EXPECT_EQ(PATIENT_DAT.records(), 2) << PATIENT_DAT.errorText();
  RECALLS_DAT.release();
  EXPECT_EQ(RECALLS_DAT.errorText(), "RECALLS.DAT not saved: the database server at " + PgCluster::get().dir() +
                                         " ended the connection; try again in a moment.");
  EXPECT_EQ(RECALLS_DAT.records(), 0);
  EXPECT_EQ(connections(), 1);
}

// A login whose search_path names another schema finds the office's files
// all the same, and makes none there; VEK_DATABASE_SCHEMA names another.
TEST_F(PgServerTest, TheFilesAreNamedWithTheirSchemaWhateverTheSearchPath) {
  ASSERT_EQ(PATIENT_DAT.create(), kErrNone);
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  addPatient("KEPT", 1);
  PATIENT_DAT.close();
  sql("CREATE SCHEMA evil");
  useServer(PgCluster::get().conninfo() + " options='-c search_path=evil'");
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone) << PATIENT_DAT.errorText();
  EXPECT_EQ(PATIENT_DAT.records(), 1);
  ASSERT_EQ(RECALLS_DAT.openOrCreate(), kErrNone) << RECALLS_DAT.errorText();
  RECALLS_DAT.close();
  PATIENT_DAT.close();
  EXPECT_EQ(sql("SELECT count(*) FROM pg_tables WHERE schemaname = 'evil'"), "0\n");
  EXPECT_EQ(sql("SELECT count(*) FROM pg_tables WHERE schemaname = 'public' AND tablename LIKE 'recalls_dat%'"), "2\n");

  sql("CREATE SCHEMA office");
  rt().env().setVariables([](const char* name) -> const char* {
    return std::strcmp(name, "VEK_DATABASE_SCHEMA") == 0 ? "office" : std::getenv(name);
  });
  EXPECT_EQ(PATIENT_DAT.open(), kErrNotFound);
  ASSERT_EQ(PATIENT_DAT.openOrCreate(), kErrNone) << PATIENT_DAT.errorText();
  EXPECT_EQ(PATIENT_DAT.records(), 0);
  PATIENT_DAT.close();
  EXPECT_EQ(sql("SELECT count(*) FROM pg_tables WHERE schemaname = 'office'"), "2\n");
}

// A server that takes connections but does not answer (its postmaster
// stopped): the connect is a wait like any other, told to the listener every
// slice as a wait for the server, never for a file; then a reason.
TEST_F(PgServerTest, AStoppedServerIsWaitedForTickingAndThenNamed) {
  const PgCluster& cluster = PgCluster::get();
  HeardWaits heard;
  rt().env().setBusyListener(&heard);
  useServer(cluster.conninfo() + " connect_timeout=3");
  pid_t postmaster = cluster.postmaster();
  ASSERT_GT(postmaster, 0);
  ASSERT_EQ(::kill(postmaster, SIGSTOP), 0);
  int opened = PATIENT_DAT.open();
  ::kill(postmaster, SIGCONT);
  EXPECT_EQ(opened, kErrIo) << PATIENT_DAT.errorText();
  EXPECT_EQ(PATIENT_DAT.errorText(), "PATIENT.DAT: the database server at " + cluster.dir() + " does not answer.");
  EXPECT_TRUE(heard.heard(WaitKind::ServerConnect));
  EXPECT_FALSE(heard.heard(WaitKind::FileInUse));
  EXPECT_EQ(heard.lastWhat, cluster.dir());
  EXPECT_GE(heard.longestMs, 2500);
  EXPECT_LT(heard.longestGapMs, 500) << "the listener went unheard while connecting";
  EXPECT_EQ(heard.ended, 1);
  EXPECT_EQ(PATIENT_DAT.open(), kErrNotFound) << PATIENT_DAT.errorText();
}

// The server restarts: a hold whose connection the shutdown ended is not
// saved and says why; while the server is down the file cannot be reached;
// once it is back the next hold works.
TEST_F(PgServerTest, ARestartFailsTheHoldItEndedAndThenPasses) {
  const PgCluster& cluster = PgCluster::get();
  ASSERT_EQ(APPOINTS_DAT.openOrCreate(), kErrNone);
  APPOINTS_DAT.hold();
  ASSERT_EQ(APPOINTS_DAT.error(), kErrNone);
  APPOINTS_DAT.clear();
  APP.DATE = dateOf(7, 3, 1990);
  ASSERT_TRUE(APPOINTS_DAT.add());
  ASSERT_TRUE(cluster.halt());
  APPOINTS_DAT.release();
  std::string server = cluster.dir();
  EXPECT_EQ(APPOINTS_DAT.error(), kErrIo);
  EXPECT_EQ(APPOINTS_DAT.errorText(), "APPOINTS.DAT not saved: the database server at " + server +
                                          " ended the connection; try again in a moment.");
  APPOINTS_DAT.hold();
  EXPECT_EQ(APPOINTS_DAT.errorText(), "APPOINTS.DAT: the database server at " + server + " cannot be reached.");
  ASSERT_TRUE(cluster.resume());
  APPOINTS_DAT.hold();
  EXPECT_EQ(APPOINTS_DAT.error(), kErrNone) << APPOINTS_DAT.errorText();
  ASSERT_TRUE(APPOINTS_DAT.add());
  APPOINTS_DAT.release();
  EXPECT_EQ(APPOINTS_DAT.error(), kErrNone) << APPOINTS_DAT.errorText();
  EXPECT_EQ(APPOINTS_DAT.records(), 1);
}

// A pool with no free server connection: the wait is for the server, not for
// a file, and its end names the full pool. A file another desk holds is the
// one wait told as such.
TEST_F(PgServerTest, AFullPoolIsNotAFileInUse) {
  PgBouncer bouncer(PgCluster::get(), {"default_pool_size=1", "query_wait_timeout=2"});
  VEK_NEED_PGBOUNCER(bouncer);
  useServer(bouncer.conninfo());
  ASSERT_EQ(APPOINTS_DAT.openOrCreate(), kErrNone) << APPOINTS_DAT.errorText();
  ASSERT_EQ(PATIENT_DAT.openOrCreate(), kErrNone) << PATIENT_DAT.errorText();
  APPOINTS_DAT.hold();  // the pool's one server connection, taken
  ASSERT_EQ(APPOINTS_DAT.error(), kErrNone);
  HeardWaits heard;
  std::string why;
  std::thread otherDesk([&] {
    rt().env().setBusyListener(&heard);
    PatientRecord rec{};
    KeyedFile patients(patientLayout(), &rec);
    patients.open();
    why = patients.errorText();
  });
  otherDesk.join();
  rt().env().setBusyListener(nullptr);
  APPOINTS_DAT.release();
  std::string server = PgStore(bouncer.conninfo(), currentEnv()).serverName();
  EXPECT_EQ(why, "Could not open PATIENT.DAT: the database server at " + server +
                     " has no free connection (its pool is full); try again in a moment.");
  EXPECT_TRUE(heard.heard(WaitKind::ServerAnswer));
  EXPECT_FALSE(heard.heard(WaitKind::FileInUse));

  // The file held at another desk: now the wait is told as one for the file.
  useServer(PgCluster::get().conninfo());
  ASSERT_EQ(APPOINTS_DAT.open(), kErrNone);
  APPOINTS_DAT.hold();
  HeardWaits held;
  held.onWait = [&](WaitKind, int64_t waited) {
    if (waited > 1200) APPOINTS_DAT.release();
  };
  std::thread holder([&] {
    DailyRecord rec{};
    std::vector<char> memo(dailyLayout().memoSize, ' ');
    KeyedFile day(dailyLayout(), &rec, memo.data());
    day.open();
    rt().env().setBusyListener(&held);
    day.hold();
    why = day.errorText();
    day.abandonHold();
  });
  holder.join();
  rt().env().setBusyListener(nullptr);
  EXPECT_EQ(why, "");
  EXPECT_TRUE(held.heard(WaitKind::FileInUse));
}

}  // namespace
}  // namespace vek
