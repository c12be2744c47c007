// What only the PostgreSQL store has: tables that are not ours, the owner
// password in the database, a server that cannot be reached or cuts the
// connection, and the checker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>

#include "data/data_files.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/keyed/keyed_store.h"
#include "runtime/postgres/pg_store.h"
#include "runtime/screen/runtime.h"
#include "support/pg_cluster.h"

namespace vek {
namespace {

class PgStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VEK_NEED_PG();
    PgCluster::get().wipe();
    useServer(PgCluster::get().conninfo());
  }
  void TearDown() override {
    PATIENT_DAT.close();
    LOGO_SET.close();
    rt().env().setStoreFactory(nullptr);
    currentEnv().setOwnerPassword("");
  }
  static void useServer(const std::string& conninfo) {
    rt().env().setStoreFactory([conninfo] { return std::make_unique<PgStore>(conninfo, currentEnv()); });
  }
  static std::string sql(const std::string& statements) { return PgCluster::get().sql(statements); }
  // Cuts every connection of the program, as a server restart or a network
  // fault would.
  static void cutConnections() {
    sql("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE application_name = 'vek'");
  }
  void addPatient(const std::string& last, int64_t id) {
    PATIENT_DAT.clear();
    PAT.LAST = last;
    ASSERT_TRUE(PAT.PAT_ID.set(id));
    ASSERT_TRUE(PATIENT_DAT.add()) << PATIENT_DAT.errorText();
  }
  // Asks `query` again every 10 ms, for 5 s at most, until it gives 1.
  static bool waitFor(const std::string& query) {
    for (int i = 0; i < 500; ++i) {
      if (sql(query) == "1\n") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Everything the tables of PATIENT.DAT hold, as text.
  static std::string dump() {
    return sql("SELECT coalesce((SELECT string_agg(m::text, ',' ORDER BY m::text) FROM patient_dat_meta m), '-');") +
           sql("SELECT coalesce((SELECT string_agg(t::text, ',' ORDER BY t::text) FROM patient_dat t), '-');");
  }
};

TEST_F(PgStoreTest, TablesNotOursAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* name;
    const char* damage;  // run after a real PATIENT.DAT was made (or instead)
    bool make = true;
  };
  const Case cases[] = {
      {"another program's table", "CREATE TABLE patient_dat(x int); INSERT INTO patient_dat VALUES(1);", false},
      {"another magic", "UPDATE patient_dat_meta SET value = 'other' WHERE name = 'magic';"},
      {"another record size", "UPDATE patient_dat_meta SET value = '300' WHERE name = 'record_size';"},
      {"a key column missing", "ALTER TABLE patient_dat DROP COLUMN \"k_LAST\";"},
      {"a key column of another type", "ALTER TABLE patient_dat ALTER COLUMN \"k_PAT_ID\" TYPE int;"},
      {"no record count", "DELETE FROM patient_dat_meta WHERE name = 'records';"},
      {"no meta table", "DROP TABLE patient_dat_meta;"},
  };
  for (const Case& c : cases) {
    PgCluster::get().wipe();
    if (c.make) {
      ASSERT_EQ(PATIENT_DAT.create(), kErrNone) << PATIENT_DAT.errorText();
      ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
      addPatient("KEPT", 1);
      PATIENT_DAT.close();
    }
    sql(c.damage);
    std::string before = dump();
    EXPECT_EQ(PATIENT_DAT.open(), kErrNotOurs) << c.name << ": " << PATIENT_DAT.errorText();
    EXPECT_NE(PATIENT_DAT.errorText().find("PATIENT.DAT"), std::string::npos) << PATIENT_DAT.errorText();
    EXPECT_FALSE(PATIENT_DAT.isOpen());
    EXPECT_EQ(PATIENT_DAT.create(), kErrIo) << c.name << ": create must not replace it";
    EXPECT_EQ(dump(), before) << c.name << " was changed";
  }
}

TEST_F(PgStoreTest, OwnerPasswordIsCheckedAndKeptOnlyAsASaltedHash) {
  currentEnv().setOwnerPassword("BRUMKAT");
  ASSERT_EQ(LOGO_SET.create(), kErrNone) << LOGO_SET.errorText();
  std::string meta = sql("SELECT string_agg(name || '=' || value, ';') FROM logo_set_meta");
  EXPECT_EQ(meta.find("BRUMKAT"), std::string::npos);
  EXPECT_NE(meta.find("pw_salt="), std::string::npos);
  EXPECT_NE(meta.find("pw_hash="), std::string::npos);
  currentEnv().setOwnerPassword("WRONG");
  EXPECT_EQ(LOGO_SET.open(), kErrBadPassword);
  EXPECT_FALSE(LOGO_SET.isOpen());
  currentEnv().setOwnerPassword("BRUMKAT");
  EXPECT_EQ(LOGO_SET.open(), kErrNone) << LOGO_SET.errorText();
}

TEST_F(PgStoreTest, AServerThatCannotBeReachedIsNamedAndThePasswordNeverShown) {
  useServer("host=/nonexistent/vek-socket port=5432 user=vek password=Sekr3tPW connect_timeout=2");
  EXPECT_EQ(PATIENT_DAT.open(), kErrIo);
  EXPECT_EQ(PATIENT_DAT.errorText(),
            "PATIENT.DAT: the database server at /nonexistent/vek-socket cannot be reached.");

  // A server that answers and refuses the login says so, without the password.
  std::string conninfo = PgCluster::get().conninfo();
  std::string wrong = conninfo.substr(0, conninfo.find("password=")) + "password=Wr0ngSekr3t";
  useServer(wrong);
  EXPECT_NE(PATIENT_DAT.open(), kErrNone);
  EXPECT_NE(PATIENT_DAT.errorText().find("refused"), std::string::npos) << PATIENT_DAT.errorText();
  EXPECT_EQ(PATIENT_DAT.errorText().find("Wr0ngSekr3t"), std::string::npos) << PATIENT_DAT.errorText();
}

// A server restart or a killed backend ends the connection of an idle desk;
// the server takes connections again at once, and so must the desk: its next
// operation, a write or a hold included, works on a new connection rather
// than failing once on the old one.
TEST_F(PgStoreTest, ACutConnectionIsMadeAgainByTheNextOperation) {
  ASSERT_EQ(PATIENT_DAT.create(), kErrNone);
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  addPatient("A", 1);
  struct Case {
    const char* what;
    bool (*operation)();
  };
  static const Case cases[] = {
      {"a count", [] { return PATIENT_DAT.records() == 1; }},
      {"a read by key", [] {
         return PAT.PAT_ID.set(1) && PATIENT_DAT.get(PAT_PAT_KEY);
       }},
      {"a write", [] {
         return PAT.PAT_ID.set(1) && PATIENT_DAT.get(PAT_PAT_KEY) && (cutConnections(), PATIENT_DAT.put());
       }},
      {"a hold", [] {
         PATIENT_DAT.hold();
         bool held = PATIENT_DAT.error() == kErrNone;
         PATIENT_DAT.release();
         return held && PATIENT_DAT.error() == kErrNone;
       }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(PATIENT_DAT.records(), 1) << PATIENT_DAT.errorText();  // connected
    cutConnections();
    EXPECT_TRUE(c.operation()) << c.what << " after a cut: " << PATIENT_DAT.errorText();
  }
  EXPECT_EQ(PATIENT_DAT.records(), 1);
}

TEST_F(PgStoreTest, AHoldWhoseConnectionIsCutSavesNothingAndSaysSo) {
  ASSERT_EQ(PATIENT_DAT.create(), kErrNone);
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  addPatient("A", 1);
  PATIENT_DAT.hold();
  addPatient("B", 2);
  cutConnections();
  PATIENT_DAT.clear();
  PAT.LAST = "C";
  ASSERT_TRUE(PAT.PAT_ID.set(3));
  EXPECT_FALSE(PATIENT_DAT.add());  // never written on its own outside the lost hold
  PATIENT_DAT.release();
  EXPECT_NE(PATIENT_DAT.error(), kErrNone);
  EXPECT_NE(PATIENT_DAT.errorText().find("not saved"), std::string::npos) << PATIENT_DAT.errorText();
  EXPECT_EQ(PATIENT_DAT.records(), 1);
  addPatient("D", 4);
  EXPECT_EQ(PATIENT_DAT.records(), 2);
}

// The adds of a hold sent together: a connection cut before they go saves
// none of them, and says so.
TEST_F(PgStoreTest, AddsSentTogetherOnACutConnectionSaveNothing) {
  ASSERT_EQ(PATIENT_DAT.create(), kErrNone);
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  addPatient("A", 1);
  std::string before = dump();
  PATIENT_DAT.hold();
  for (int64_t id = 2; id <= 50; ++id) {
    PATIENT_DAT.clear();
    ASSERT_TRUE(PAT.PAT_ID.set(id));
    ASSERT_TRUE(PATIENT_DAT.addSoon());
  }
  cutConnections();
  EXPECT_FALSE(PATIENT_DAT.addWaiting());
  // The server's last words name the end when they come in before a send
  // fails; else the server is gone unnamed.
  const std::string& text = PATIENT_DAT.errorText();
  EXPECT_EQ(text.rfind("Could not write PATIENT.DAT: the database server at ", 0), 0u) << text;
  EXPECT_TRUE(text.find("ended the connection") != std::string::npos || text.find("cannot be reached") != std::string::npos)
      << text;
  PATIENT_DAT.release();
  EXPECT_NE(PATIENT_DAT.errorText().find("not saved"), std::string::npos) << PATIENT_DAT.errorText();
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(PATIENT_DAT.records(), 1);
}

// A write that the server was carrying out when the connection went may or
// may not have happened; it is never sent again on a new connection, where it
// could happen twice or undo what another desk wrote meanwhile. Here each one
// waits for the file's lock, which another session holds for a second or two,
// when its connection is cut: a write sent again would wait its turn and be
// done once that session ends.
TEST_F(PgStoreTest, AWriteCutInFlightIsNeverSentAgain) {
  ASSERT_EQ(PATIENT_DAT.create(), kErrNone);
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  addPatient("KEPT", 1);
  struct Case {
    const char* what;
    bool (*write)();
  };
  static const Case cases[] = {
      {"an add", [] {
         PATIENT_DAT.clear();
         PAT.LAST = "ADDED";
         return PAT.PAT_ID.set(2) && PATIENT_DAT.add();
       }},
      {"a change", [] {
         PAT.LAST = "CHANGED";
         return PATIENT_DAT.put();
       }},
      {"a delete", [] { return PATIENT_DAT.remove(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(PAT.PAT_ID.set(1) && PATIENT_DAT.get(PAT_PAT_KEY)) << PATIENT_DAT.errorText();
    const std::string before = dump();
    std::thread holder([] {
      sql("BEGIN; SELECT 1 FROM patient_dat_meta WHERE name = 'records' FOR UPDATE; SELECT pg_sleep(1.5); COMMIT;");
    });
    std::thread cutter([] {
      waitFor("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = 'vek' "
              "AND wait_event_type = 'Lock'");
    });
    // The write goes once the other session holds the lock.
    const bool holding = waitFor("SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'");
    const bool written = holding && c.write();
    const int error = PATIENT_DAT.error();
    cutter.join();
    holder.join();
    ASSERT_TRUE(holding) << "the other session never held the lock";
    EXPECT_FALSE(written) << "the write was done after its connection was cut";
    EXPECT_EQ(error, kErrIo);
    EXPECT_TRUE(dump() == before) << "the write reached the file";
  }
}

// Within a hold a read is part of the hold's transaction; once the hold has
// lost its connection, a read fails rather than being answered by a new
// connection outside the hold (whose answers the hold's writes never saw).
TEST_F(PgStoreTest, AReadInAHoldThatLostItsConnectionFails) {
  ASSERT_EQ(PATIENT_DAT.create(), kErrNone);
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  addPatient("A", 1);
  addPatient("B", 2);
  struct Case {
    const char* what;
    bool (*read)();
  };
  static const Case cases[] = {
      {"a read by key", [] { return PAT.PAT_ID.set(2) && PATIENT_DAT.get(PAT_PAT_KEY); }},
      {"a read by number", [] { return PATIENT_DAT.getRecord(1); }},
      {"a count", [] { return PATIENT_DAT.records() == 2 && PATIENT_DAT.error() == kErrNone; }},
      {"a step along a key", [] {
         PATIENT_DAT.setOrder(PAT_PAT_KEY);
         return PATIENT_DAT.next();
       }},
      {"a walk", [] {
         KeyedWalk walk = PATIENT_DAT.walk(PAT_NAME_KEY);
         return walk.next();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(PATIENT_DAT.records(), 2) << PATIENT_DAT.errorText();
    PATIENT_DAT.hold();
    ASSERT_EQ(PATIENT_DAT.error(), kErrNone) << PATIENT_DAT.errorText();
    cutConnections();
    EXPECT_FALSE(c.read()) << "answered outside the lost hold";
    EXPECT_TRUE(PATIENT_DAT.storageFailed()) << PATIENT_DAT.errorText();
    PATIENT_DAT.release();
    EXPECT_NE(PATIENT_DAT.errorText().find("not saved"), std::string::npos) << PATIENT_DAT.errorText();
  }
}

// The password never shows in a message, not even where the server repeats
// it: a database or a user named like it, with the password in the
// connection string or in the password file.
TEST_F(PgStoreTest, ThePasswordNeverShowsEvenWhenTheServerRepeatsIt) {
  const std::string& conninfo = PgCluster::get().conninfo();
  const std::string password = conninfo.substr(conninfo.find("password=") + 9);
  const std::string socket = "host=" + PgCluster::get().dir() + " port=5432 ";
  const std::string passfile = PgCluster::get().dir() + "/pgpass";
  struct Case {
    const char* what;
    std::string conninfo;
    bool fromPassfile;
  };
  const Case cases[] = {
      {"a database named like it", socket + "user=vek dbname=" + password + " password=" + password, false},
      {"a database named like it, the password in the file", socket + "user=vek dbname=" + password, true},
      {"a user named like it", socket + "user=" + password + " dbname=postgres password=" + password, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fromPassfile) ::setenv("PGPASSFILE", passfile.c_str(), 1);
    useServer(c.conninfo);
    EXPECT_NE(PATIENT_DAT.open(), kErrNone);
    ::unsetenv("PGPASSFILE");
    EXPECT_NE(PATIENT_DAT.errorText().find("refused"), std::string::npos) << "the server said no";
    EXPECT_EQ(PATIENT_DAT.errorText().find(password), std::string::npos) << PATIENT_DAT.errorText();
  }
}

// A walk reads ahead, but what it read is given out only for a moment: a
// change made at another desk shows at the next step once that moment is past,
// and a change of its own at once.
TEST_F(PgStoreTest, AWalkSeesOtherDesksChangesOnceItsReadAheadIsAMomentOld) {
  ASSERT_EQ(PATIENT_DAT.create(), kErrNone);
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  for (int id = 1; id <= 40; ++id) addPatient("P" + std::to_string(100 + id), id);
  PATIENT_DAT.setOrder(PAT_PAT_KEY);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(PATIENT_DAT.next());  // far enough for a batch of several
  PatientRecord other{};
  KeyedFile desk(patientLayout(), &other);
  ASSERT_EQ(desk.open(), kErrNone);
  ASSERT_TRUE(other.PAT_ID.set(9));
  ASSERT_TRUE(desk.get(PAT_PAT_KEY));
  other.LAST = "CHANGED";
  ASSERT_TRUE(desk.put()) << desk.errorText();
  desk.close();
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  ASSERT_TRUE(PATIENT_DAT.next());
  EXPECT_EQ(PAT.PAT_ID.get(), 9);
  EXPECT_EQ(PAT.LAST.text(), "CHANGED");

  PAT.LAST = "MINE";  // a change of its own, then on along the walk and back
  ASSERT_TRUE(PATIENT_DAT.put());
  ASSERT_TRUE(PATIENT_DAT.next());
  ASSERT_TRUE(PATIENT_DAT.previous());
  EXPECT_EQ(PAT.LAST.text(), "MINE");
}

TEST_F(PgStoreTest, CheckFindsKeyColumnsAndCountsThatDisagreeWithTheRecords) {
  ASSERT_EQ(PATIENT_DAT.create(), kErrNone);
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  addPatient("SMITH", 1);
  addPatient("JONES", 2);
  const std::string& conninfo = PgCluster::get().conninfo();
  EXPECT_TRUE(PgStore(conninfo, currentEnv()).check("PATIENT.DAT", patientLayout()).empty());
  sql("UPDATE patient_dat SET \"k_LAST\" = 'zzz' WHERE recno = 1; "
      "UPDATE patient_dat_meta SET number = 5 WHERE name = 'records';");
  std::vector<std::string> problems = PgStore(conninfo, currentEnv()).check("PATIENT.DAT", patientLayout());
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("key column of LAST"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("counts 5 records but holds 2"), std::string::npos) << problems[1];
}

}  // namespace
}  // namespace vek
