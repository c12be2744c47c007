// Data files that are not what they should be: the calendar and the recall
// list each report the file on the message line and go back, and no bad file
// is changed or deleted because it was bad.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "data/data_files.h"
#include "frame/procedure_map.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/sqlite/sqlite_handles.h"
#include "runtime/base/values.h"
#include "support/file_bytes.h"
#include "support/recording_log.h"
#include "support/screen_fixture.h"
#include "recalls/recall_list.h"
#include "scheduler/calendar.h"

namespace vek {
namespace {


struct BadFile {
  const char* what;
  std::function<std::string(const std::string& dir, const char* name)> make;  // returns the bytes written
};

std::vector<BadFile> badFiles() {
  return {
      {"random bytes",
       [](const std::string& dir, const char* name) {
         std::string bytes(4096, '\0');
         for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
         writeFileBytes(dir + "/" + name, bytes);
         return bytes;
       }},
      {"empty",
       [](const std::string& dir, const char* name) {
         writeFileBytes(dir + "/" + name, "");
         return std::string();
       }},
      {"another SQLite database",
       [](const std::string& dir, const char* name) {
         std::string path = dir + "/" + name;
         int rc = SQLITE_OK;
         SqliteDb db = openSqlite(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
         sqlite3_exec(db.get(), "CREATE TABLE notes(x); INSERT INTO notes VALUES ('keep me');", nullptr, nullptr,
                      nullptr);
         db.reset();
         return readFileBytes(path);
       }},
      {"ours with another record layout",
       [](const std::string& dir, const char* name) {
         // A patient file under the name of the file under test.
         std::string path = dir + "/" + name;
         KeyedFile other(patientLayout(), &PAT, PAT_OBSERV);
         currentEnv().setDataDirectory(dir + "/other");
         std::string made = dir + "/other/PATIENT.DAT";
         std::system(("mkdir -p '" + dir + "/other'").c_str());
         other.create();
         currentEnv().setDataDirectory(dir);
         std::rename(made.c_str(), path.c_str());
         return readFileBytes(path);
       }},
  };
}

class BadFilesTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    ProcedureMap::get().replace("SHOW_TIME", [](const Args&) { return Value{}; });
  }
  void TearDown() override {
    APPOINTS_DAT.close();
    RECALLS_DAT.close();
    PATIENT_DAT.close();
    ScreenFixture::TearDown();
  }
  // Runs `procedure` and returns the message as it stood at its first wait:
  // row 24, after row 23, which a message too long for one row takes too.
  std::string messageOf(void (*procedure)()) {
    std::string rows;
    term().then([&] { rows = clip(text(23, 1, 80)) + " " + clip(text(24, 1, 80)); }).key(' ');
    run(procedure);
    return rows;
  }
};

TEST_F(BadFilesTest, TheCalendarReportsABadAppointmentFileAndLeavesIt) {
  for (const BadFile& bad : badFiles()) {
    SCOPED_TRACE(bad.what);
    TearDown();
    SetUp();
    std::string bytes = bad.make(dataDir(), "APPOINTS.DAT");
    std::string message = messageOf(SHOW_CAL);
    EXPECT_NE(message.find("APPOINTS.DAT"), std::string::npos) << message;
    EXPECT_FALSE(APPOINTS_DAT.isOpen());
    EXPECT_EQ(readFileBytes(dataDir() + "/APPOINTS.DAT"), bytes);
  }
}

TEST_F(BadFilesTest, TheRecallListReportsABadRecallFileAndLeavesIt) {
  for (const BadFile& bad : badFiles()) {
    SCOPED_TRACE(bad.what);
    TearDown();
    SetUp();
    ASSERT_EQ(PATIENT_DAT.create(), kErrNone);
    ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
    std::string bytes = bad.make(dataDir(), "RECALLS.DAT");
    std::string message = messageOf(PAT_RCL);
    EXPECT_NE(message.find("RECALLS.DAT"), std::string::npos) << message;
    EXPECT_EQ(readFileBytes(dataDir() + "/RECALLS.DAT"), bytes);
  }
}

// What row 24 tells of a failure the IT person finds in the log, word for
// word; a message that is no failure (a key's answer) stays out of it.
TEST_F(BadFilesTest, AFailureOnRow24GoesToTheLog) {
  std::vector<std::string> logged;
  currentEnv().setLog(std::make_unique<RecordingLog>(&logged));
  badFiles()[0].make(dataDir(), "APPOINTS.DAT");
  std::string message = messageOf(SHOW_CAL);
  currentEnv().setLog(nullptr);
  ASSERT_EQ(logged.size(), 1u) << message;
  EXPECT_NE(logged[0].find("APPOINTS.DAT"), std::string::npos) << logged[0];
  EXPECT_NE(message.find(logged[0].substr(0, 40)), std::string::npos) << message << " / " << logged[0];

  logged.clear();
  currentEnv().setLog(std::make_unique<RecordingLog>(&logged));
  term().key(' ');
  rt().message("Press any key to Dial");
  currentEnv().setLog(nullptr);
  EXPECT_TRUE(logged.empty());
}

}  // namespace
}  // namespace vek
