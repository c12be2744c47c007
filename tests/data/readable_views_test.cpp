// The read-only views of an office's files, read as a practice's report
// writer reads them: the stock sqlite3 shell on the SQLite files, psql on
// the server, with nothing loaded. The values must be those the screens
// show, read here through KeyedFile: text as UTF-8 without trailing blanks
// (code page 437 letters included), dates as ISO dates, numbers as numbers,
// slot times from LOGO.SET; and they follow every write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "data/data_files.h"
#include "runtime/base/cp437.h"
#include "runtime/base/date.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/postgres/pg_store.h"
#include "runtime/screen/runtime.h"
#include "support/child_process.h"
#include "support/pg_cluster.h"
#include "support/temp_dir.h"

namespace vek {
namespace {

enum class Store { Sqlite, Postgres };

// The stock sqlite3 shell, by absolute path.
std::string sqliteShell() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    std::string path = std::string(dir) + "/sqlite3";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "sqlite3";
}

std::string iso(int32_t date) {
  if (date == 0) return "";
  Mdy d = mdyOf(date);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

// A patient's row of the patients view as the screens would show each field.
std::string shownRow(const PatientRecord& p, const char* memo) {
  auto t = [](const auto& s) { return cp437ToUtf8(s.text()); };
  auto n = [](int64_t v) { return std::to_string(v); };
  std::string memoText(memo, kPatObservSize);
  while (!memoText.empty() && memoText.back() == ' ') memoText.pop_back();
  std::vector<std::string> v = {t(p.FIRST),      t(p.LAST),         t(p.SEX),        iso(p.DOB),
                                n(p.ACCT_ID),    t(p.ADDRESS),      t(p.CITY),       t(p.STATE),
                                n(p.ZIP),        n(p.ZIP4),         n(p.PHON_HOME),  n(p.PHON_WORK),
                                t(p.EMPLOYMENT), t(p.RELATIVE),     n(p.PHON_REL),   t(p.REFER_NAME),
                                t(p.REFER_ADDR), iso(p.LAST_APPT),  t(p.HABIT1),     t(p.HABIT2),
                                t(p.HABIT3),     t(p.FAMILY),       t(p.ALERGY_GEN), t(p.ALERGY_MED),
                                iso(p.APPT_DATE), n(p.PAT_ID),      cp437ToUtf8(memoText)};
  std::string row;
  for (size_t i = 0; i < v.size(); ++i) row += (i ? "|" : "") + v[i];
  return row;
}

class ReadableViewsTest : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    if (GetParam() == Store::Postgres) {
      VEK_NEED_PG();
      PgCluster::get().wipe();
      std::string conninfo = PgCluster::get().conninfo();
      rt().env().setStoreFactory([conninfo] { return std::make_unique<PgStore>(conninfo, currentEnv()); });
    }
    currentEnv().setDataDirectory(dir_.path());
    currentEnv().setOwnerPassword("BRUMKAT");
  }
  void TearDown() override {
    for (KeyedFile* f : {&PATIENT_DAT, &APPOINTS_DAT, &RECALLS_DAT, &LOGO_SET}) f->close();
    rt().env().setStoreFactory(nullptr);
    currentEnv().setOwnerPassword("");
    currentEnv().setDataDirectory(".");
  }

  // What the report writer's tool answers: "a|b" lines.
  std::string query(const std::string& file, const std::string& sql) {
    if (GetParam() == Store::Postgres) return PgCluster::get().sql(sql);
    ChildRun r = runProgram({sqliteShell(), "-batch", "-bail", dir_.file(file), sql});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  }

  void makeOffice() {
    ASSERT_EQ(LOGO_SET.create(), kErrNone);
    ASSERT_EQ(LOGO_SET.open(), kErrNone);
    LOGO_SET.clear();
    LOGO.DAY_START = timeOf(8, 30);
    LOGO.DAY_INCR = 20;
    ASSERT_TRUE(LOGO_SET.add());
    LOGO_SET.close();

    ASSERT_EQ(PATIENT_DAT.create(), kErrNone);
    ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
    struct P {
      const char* first;
      const char* last;
      const char* city;
      int64_t id, account, phone;
      int32_t dob, zip4;
    };
    const P people[] = {
        {"J\x81RGEN", "M\x81LLER", "SPRINGFIELD", 1234567890123LL, -42, 5551234567LL, dateOf(2, 29, 1960), 1234},
        {"ANN", "O'NEIL, JR", "SALEM", 7, 1001, 0, 0, 0},
        {"  BOB", "SMITH \x01", "SPRINGFIELD", 99, 99999999999LL, 5559999999LL, dateOf(12, 31, 1999), 0},
    };
    for (const P& p : people) {
      PATIENT_DAT.clear();
      PAT.FIRST = p.first;
      PAT.LAST = p.last;
      PAT.CITY = p.city;
      PAT.SEX = "F";
      PAT.STATE = "IL";
      PAT.ZIP = 62701;
      PAT.ZIP4 = p.zip4;
      PAT.DOB = p.dob;
      PAT.LAST_APPT = dateOf(1, 15, 1990);
      ASSERT_TRUE(PAT.PAT_ID.set(p.id));
      ASSERT_TRUE(PAT.ACCT_ID.set(p.account));
      ASSERT_TRUE(PAT.PHON_HOME.set(p.phone));
      std::memcpy(PAT_OBSERV, "Needs \x9b a ride.", 15);
      ASSERT_TRUE(PATIENT_DAT.add()) << PATIENT_DAT.errorText();
    }
    ASSERT_EQ(RECALLS_DAT.create(), kErrNone);
    ASSERT_EQ(RECALLS_DAT.open(), kErrNone);
    for (int64_t id : {1234567890123LL, 99LL}) {
      RECALLS_DAT.clear();
      ASSERT_TRUE(RCL.PAT_ID.set(id));
      RCL.DATE = id == 99 ? dateOf(1, 15, 1990) : dateOf(2, 3, 1990);
      ASSERT_TRUE(RECALLS_DAT.add()) << RECALLS_DAT.errorText();
    }
    ASSERT_EQ(APPOINTS_DAT.create(), kErrNone);
    ASSERT_EQ(APPOINTS_DAT.open(), kErrNone);
    APPOINTS_DAT.clear();
    APP.DATE = dateOf(7, 3, 1990);
    APP.APPOINTMENT[0] = "M\x81LLER J\x81RGEN";
    APP.APPOINTMENT[1] = "LUNCH";
    APP.APPOINTMENT[39] = "SMITH BOB";
    std::memcpy(APP_COMMENTS, "Dr. Sample out after 3 pm.", 26);
    ASSERT_TRUE(APPOINTS_DAT.add());
  }

  TempDir dir_;
};

TEST_P(ReadableViewsTest, TheReadmeQueriesAnswerWhatTheScreensShow) {
  makeOffice();
  bool pg = GetParam() == Store::Postgres;

  // Today's bookings, with the times of the daily sheet (8:30 in steps of 20).
  EXPECT_EQ(query("APPOINTS.DAT", "SELECT slot, time, text FROM appointments WHERE date = '1990-07-03' ORDER BY slot;"),
            "1|08:30|M\xC3\xBCLLER J\xC3\xBCRGEN\n2|08:50|LUNCH\n40|21:30|SMITH BOB\n");
  EXPECT_EQ(query("APPOINTS.DAT", "SELECT date, notes FROM day_notes;"), "1990-07-03|Dr. Sample out after 3 pm.\n");
  // Recalls due this month: the patients last seen in the month's range.
  EXPECT_EQ(query("RECALLS.DAT",
                  "SELECT date, pat_id, last, first FROM recalls WHERE date >= '1990-01-01' AND date < '1990-02-01' "
                  "ORDER BY date;"),
            "1990-01-15|99|SMITH \xE2\x98\xBA|  BOB\n");
  // Patients by city.
  EXPECT_EQ(query("PATIENT.DAT", "SELECT city, count(*) FROM patients GROUP BY city ORDER BY city;"),
            "SALEM|1\nSPRINGFIELD|2\n");

  // Every field of every patient, as the screens show it.
  std::string rows;
  for (KeyedWalk w = PATIENT_DAT.walk(PAT_PAT_KEY); w.next();) rows += shownRow(PAT, PAT_OBSERV) + "\n";
  EXPECT_EQ(query("PATIENT.DAT", "SELECT * FROM patients ORDER BY pat_id;"), rows);

  // The views follow every write, at once.
  APPOINTS_DAT.clear();
  APP.DATE = dateOf(7, 3, 1990);
  ASSERT_TRUE(APPOINTS_DAT.get(APP_DATE_KEY));
  APP.APPOINTMENT[1] = "ADAMS ANN";
  ASSERT_TRUE(APPOINTS_DAT.put());
  EXPECT_EQ(query("APPOINTS.DAT", "SELECT time, text FROM appointments WHERE slot = 2;"), "08:50|ADAMS ANN\n");
  RECALLS_DAT.clear();
  ASSERT_TRUE(RCL.PAT_ID.set(7));
  RCL.DATE = dateOf(1, 20, 1990);
  ASSERT_TRUE(RECALLS_DAT.add());
  EXPECT_EQ(query("RECALLS.DAT", "SELECT last FROM recalls WHERE pat_id = 7;"), "O'NEIL, JR\n");
  ASSERT_TRUE(RECALLS_DAT.remove());
  EXPECT_EQ(query("RECALLS.DAT", "SELECT count(*) FROM recalls WHERE pat_id = 7;"), "0\n");

  // Read-only: a report tool cannot change the office through them.
  for (const char* change : {"DELETE FROM patients;", "UPDATE appointments SET text = 'X';"}) {
    if (pg) {
      EXPECT_EQ(PgCluster::get().sql(change), "") << change;
    } else {
      ChildRun r = runProgram({sqliteShell(), "-batch", "-bail", dir_.file(change[0] == 'D' ? "PATIENT.DAT" : "APPOINTS.DAT"), change});
      EXPECT_NE(r.code, 0) << change;
    }
  }
  EXPECT_EQ(PATIENT_DAT.records(), 3);
}

// A recall added under a hold beside the patient just read (as the recall
// search adds them) shows that patient's name as the patient file holds it:
// not a name or a number typed over the buffer since the read, and not the
// patient the buffer holds when the recall names another.
TEST_P(ReadableViewsTest, ARecallAddedBesideThePatientReadShowsThePatientTheFileHolds) {
  makeOffice();
  const std::pair<int64_t, const char*> people[] = {{501, "FIRST"}, {502, "SECOND"}, {503, "THIRD"}, {504, "FOURTH"}};
  for (const auto& [id, last] : people) {
    PATIENT_DAT.clear();
    PAT.LAST = last;
    ASSERT_TRUE(PAT.PAT_ID.set(id));
    ASSERT_TRUE(PATIENT_DAT.add()) << PATIENT_DAT.errorText();
  }
  auto read = [](int64_t id) {
    PATIENT_DAT.clear();
    ASSERT_TRUE(PAT.PAT_ID.set(id));
    ASSERT_TRUE(PATIENT_DAT.get(PAT_PAT_KEY)) << PATIENT_DAT.errorText();
  };
  auto addBeside = [](int64_t id) {
    RECALLS_DAT.clear();
    ASSERT_TRUE(RCL.PAT_ID.set(id));
    RCL.DATE = dateOf(3, 1, 1990);
    ASSERT_TRUE(RECALLS_DAT.addSoon(&PATIENT_DAT)) << RECALLS_DAT.errorText();
  };
  RECALLS_DAT.hold();
  read(501);
  addBeside(501);
  read(502);
  PAT.LAST = "TYPED OVER";
  addBeside(502);
  read(501);
  ASSERT_TRUE(PAT.PAT_ID.set(503));
  addBeside(503);
  read(501);
  addBeside(504);
  RECALLS_DAT.release();
  ASSERT_EQ(RECALLS_DAT.error(), kErrNone) << RECALLS_DAT.errorText();
  EXPECT_EQ(query("RECALLS.DAT", "SELECT pat_id, last FROM recalls WHERE pat_id BETWEEN 501 AND 504 ORDER BY pat_id;"),
            "501|FIRST\n502|SECOND\n503|THIRD\n504|FOURTH\n");
}

INSTANTIATE_TEST_SUITE_P(Stores, ReadableViewsTest, ::testing::Values(Store::Sqlite, Store::Postgres),
                         [](const auto& store) { return store.param == Store::Sqlite ? "Sqlite" : "Postgres"; });

// A file made before the views (or by another version) gets them at its
// first open by this one, and the copy of the slot times with them; so does
// one whose history view had a code page table of its own shape.
TEST(ReadableViewsOnOldFiles, AreMadeAtTheFirstOpen) {
  TempDir dir;
  currentEnv().setDataDirectory(dir.path());
  currentEnv().setOwnerPassword("BRUMKAT");
  ASSERT_EQ(LOGO_SET.create(), kErrNone);
  ASSERT_EQ(LOGO_SET.open(), kErrNone);
  LOGO_SET.clear();
  LOGO.DAY_START = timeOf(7, 0);
  LOGO.DAY_INCR = 30;
  ASSERT_TRUE(LOGO_SET.add());
  LOGO_SET.close();
  ASSERT_EQ(APPOINTS_DAT.create(), kErrNone);
  ASSERT_EQ(APPOINTS_DAT.open(), kErrNone);
  APPOINTS_DAT.clear();
  APP.DATE = dateOf(7, 3, 1990);
  APP.APPOINTMENT[2] = "JONES";
  ASSERT_TRUE(APPOINTS_DAT.add());
  APPOINTS_DAT.close();
  std::string file = dir.file("APPOINTS.DAT");
  ChildRun strip = runProgram({sqliteShell(), file,
                               "DROP VIEW appointments; DROP VIEW day_notes; DROP TABLE vek_copy_logo_set; "
                               "DROP VIEW appointment_history; DROP TABLE vek_cp437; "
                               "CREATE TABLE vek_cp437(byte BLOB PRIMARY KEY, utf8 TEXT NOT NULL) WITHOUT ROWID; "
                               "DELETE FROM vek_meta WHERE name = 'views';"});
  ASSERT_EQ(strip.code, 0) << strip.err;
  EXPECT_NE(runProgram({sqliteShell(), file, "SELECT * FROM appointments;"}).code, 0);
  ASSERT_EQ(APPOINTS_DAT.open(), kErrNone);
  APPOINTS_DAT.close();
  EXPECT_EQ(runProgram({sqliteShell(), file, "SELECT * FROM appointments;"}).out, "1990-07-03|3|08:00|JONES\n");
  EXPECT_EQ(runProgram({sqliteShell(), file, "SELECT count(*) FROM appointment_history;"}).out, "0\n");
  currentEnv().setOwnerPassword("");
  currentEnv().setDataDirectory(".");
}

}  // namespace
}  // namespace vek
