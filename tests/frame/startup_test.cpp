// Start-up: the patient file is created when missing and never touched when it
// is there; a file that cannot be used is reported on the message line and left
// byte for byte as it was; the owner password never shows.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "data/data_files.h"
#include "frame/procedure_map.h"
#include "runtime/base/date.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/sqlite/sqlite_handles.h"
#include "runtime/base/values.h"
#include "support/file_bytes.h"
#include "support/screen_fixture.h"
#include "frame/vek_mnu.h"

namespace vek {
namespace {


class StartupTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    currentEnv().setOwnerPassword("S3CRETPW");
    ProcedureMap::get().replace("SHOW_TIME", [](const Args&) { return Value{}; });
  }
  void TearDown() override {
    PATIENT_DAT.close();
    LOGO_SET.close();
    ScreenFixture::TearDown();
  }
  std::string path(const char* name) const { return dataDir() + "/" + name; }
  void makeLogo() {
    ASSERT_EQ(LOGO_SET.create(), 0) << LOGO_SET.errorText();
    ASSERT_EQ(LOGO_SET.open(), 0) << LOGO_SET.errorText();
    LOGO_SET.clear();
    LOGO.DAY_START = timeOf(8, 0);
    LOGO.DAY_INCR = 15;
    ASSERT_TRUE(LOGO_SET.add());
    LOGO_SET.close();
  }
  // Runs the program procedure until the main menu waits; returns row 24 as
  // it stood at the first wait.
  std::string firstMessage() {
    std::string row24;
    term().then([&] { row24 = clip(text(24, 2, 79)); });
    run(VEK_MNU);
    return row24;
  }
};

TEST_F(StartupTest, AMissingPatientFileIsCreatedSilently) {
  makeLogo();
  EXPECT_EQ(firstMessage(), "Appointments Scheduler Calendar");
  PATIENT_DAT.close();
  ASSERT_EQ(PATIENT_DAT.open(), 0);
  EXPECT_EQ(PATIENT_DAT.records(), 0);
}

TEST_F(StartupTest, AnExistingPatientFileIsLeftAsItIs) {
  makeLogo();
  ASSERT_EQ(PATIENT_DAT.create(), 0);
  ASSERT_EQ(PATIENT_DAT.open(), 0);
  PATIENT_DAT.clear();
  PAT.LAST = "SMITH";
  ASSERT_TRUE(PAT.PAT_ID.set(1));
  ASSERT_TRUE(PATIENT_DAT.add());
  PATIENT_DAT.close();
  EXPECT_EQ(firstMessage(), "Appointments Scheduler Calendar");
  EXPECT_EQ(PATIENT_DAT.records(), 1);
}

TEST_F(StartupTest, BadPatientFilesAreReportedAndLeftUnchanged) {
  TempDir scratch;
  std::string otherDb = scratch.file("other.db");
  {
    int rc = SQLITE_OK;
    SqliteDb db = openSqlite(otherDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
    sqlite3_exec(db.get(), "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
  }
  std::string good;
  {
    ASSERT_EQ(PATIENT_DAT.create(), 0);
    good = readFileBytes(path("PATIENT.DAT"));
  }
  struct Case { const char* what; std::string bytes; };
  const Case cases[] = {
      {"random bytes", std::string("\x13\x37\xFF\x00garbage", 11) + std::string(5000, '\xA5')},
      {"empty", ""},
      {"truncated", good.substr(0, good.size() / 3)},
      {"another database", readFileBytes(otherDb)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    makeLogo();
    writeFileBytes(path("PATIENT.DAT"), c.bytes);
    std::string row24 = firstMessage();
    EXPECT_NE(row24.find("PATIENT.DAT"), std::string::npos) << row24;
    EXPECT_EQ(readFileBytes(path("PATIENT.DAT")), c.bytes);
  }
}

TEST_F(StartupTest, APatientFileOfAnotherLayoutIsRefused) {
  makeLogo();
  // A recall file under the patient file's name: ours, but the wrong record size.
  ASSERT_EQ(RECALLS_DAT.create(), 0);
  std::rename(path("RECALLS.DAT").c_str(), path("PATIENT.DAT").c_str());
  std::string before = readFileBytes(path("PATIENT.DAT"));
  std::string row24 = firstMessage();
  EXPECT_NE(row24.find("PATIENT.DAT"), std::string::npos) << row24;
  EXPECT_EQ(readFileBytes(path("PATIENT.DAT")), before);
}

TEST_F(StartupTest, LogoFileProblemsAreReportedWithoutThePassword) {
  std::string row24 = firstMessage();  // no LOGO.SET at all
  EXPECT_NE(row24.find("LOGO.SET"), std::string::npos) << row24;

  TearDown();
  SetUp();
  makeLogo();
  currentEnv().setOwnerPassword("WRONGPW");
  std::string shownRows;
  term().then([&] {
    for (int r = 1; r <= 25; ++r) shownRows += text(r, 1, 80);
  });
  row24 = firstMessage();
  EXPECT_NE(row24.find("LOGO.SET"), std::string::npos) << row24;
  EXPECT_EQ(shownRows.find("WRONGPW"), std::string::npos);
  EXPECT_EQ(shownRows.find("S3CRETPW"), std::string::npos);
  // The file keeps no password in the clear.
  std::string bytes = readFileBytes(path("LOGO.SET"));
  EXPECT_EQ(bytes.find("S3CRETPW"), std::string::npos);
}

}  // namespace
}  // namespace vek
