// File access: flat files and the settings file read only plain files, and
// are refused at once, with a reason, whatever else stands in their place.
#include "runtime/env/file_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "runtime/env/env.h"
#include "runtime/postgres/pg_store.h"
#include "runtime/keyed/flat_file.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/system/system_env.h"
#include "support/odd_files.h"
#include "support/temp_dir.h"

namespace vek {
namespace {

TEST(FlatFileOpen, RefusesAnythingButAPlainFile) {
  TempDir dir;
  for (const OddFile& odd : oddFiles()) {
    std::string path = dir.file(std::string("odd") + std::to_string(&odd - oddFiles().data()));
    odd.make(path);
    FlatFile file;
    EXPECT_EQ(file.open(path, 12), kErrAccessDenied) << odd.kind;
    EXPECT_EQ(file.errorText(), "Cannot open " + path + ": it is not a file.") << odd.kind;
    EXPECT_FALSE(file.isOpen()) << odd.kind;
  }
}

TEST(FlatFileOpen, ReadsWholeRecordsOfAPlainFileAndFindsAMissingOne) {
  TempDir dir;
  std::ofstream(dir.file("COMM.SET"), std::ios::binary) << "024001555   02400";
  FlatFile file;
  ASSERT_EQ(file.open(dir.file("COMM.SET"), 12), kErrNone);
  EXPECT_EQ(file.records(), 1);
  std::string bytes;
  ASSERT_TRUE(file.readAll(&bytes));
  EXPECT_EQ(bytes, "024001555   ");
  EXPECT_EQ(file.open(dir.file("NONE.SET"), 12), kErrNotFound);
}

class SettingsFile : public ::testing::Test {
 protected:
  std::string ini() const { return dir_.file("vek.ini"); }
  TempDir dir_;
  std::unique_ptr<Env> env_ = makeLocalEnv();
};

TEST_F(SettingsFile, IsReadLineByLine) {
  std::ofstream(ini()) << "# a comment\n VEK_X_ONE = first \r\nno equals sign\nVEK_X_TWO=second";
  env_->loadSettingsFile(dir_.path());
  EXPECT_EQ(env_->settingsProblem(), "");
  EXPECT_EQ(env_->setting("VEK_X_ONE"), "first");
  EXPECT_EQ(env_->setting("VEK_X_TWO"), "second");
  EXPECT_EQ(env_->setting("VEK_X_THREE", "fallback"), "fallback");
}

// The same name in the environment and in vek.ini: the environment wins, an
// empty variable too (VEK_DATABASE= in the environment chooses the SQLite
// files whatever vek.ini names).
TEST_F(SettingsFile, TheEnvironmentWinsOverTheFile) {
  std::ofstream(ini()) << "VEK_X_ONE=from the file\nVEK_X_TWO=from the file\nVEK_X_EMPTY=from the file\n";
  env_->setVariables([](const char* name) -> const char* {
    const std::string n = name;
    return n == "VEK_X_ONE" ? "from the environment" : n == "VEK_X_EMPTY" ? "" : nullptr;
  });
  env_->loadSettingsFile(dir_.path());
  EXPECT_EQ(env_->setting("VEK_X_ONE"), "from the environment");
  EXPECT_EQ(env_->setting("VEK_X_EMPTY", "fallback"), "");
  EXPECT_EQ(env_->setting("VEK_X_TWO"), "from the file");
}

TEST_F(SettingsFile, AMissingFileLeavesEveryDefault) {
  env_->loadSettingsFile(dir_.path());
  EXPECT_EQ(env_->settingsProblem(), "");
  EXPECT_EQ(env_->setting("VEK_X_ONE", "fallback"), "fallback");
}

TEST_F(SettingsFile, AnOddFileIsAProblemNotAWait) {
  for (const OddFile& odd : oddFiles()) {
    TempDir dir;
    odd.make(dir.file("vek.ini"));
    env_->loadSettingsFile(dir.path());
    EXPECT_EQ(env_->settingsProblem(), "Cannot open " + dir.file("vek.ini") + ": it is not a file.") << odd.kind;
    EXPECT_EQ(env_->setting("VEK_X_ONE", "fallback"), "fallback") << odd.kind;
  }
}

TEST_F(SettingsFile, AHugeFileIsRefusedUnread) {
  { std::ofstream(ini()) << "VEK_X_ONE=first\n"; }
  ASSERT_EQ(::truncate(ini().c_str(), int64_t{4} << 30), 0);  // sparse: takes no disk
  env_->loadSettingsFile(dir_.path());
  EXPECT_EQ(env_->settingsProblem(), "Cannot read " + ini() + ": it is larger than 65536 bytes.");
  EXPECT_EQ(env_->setting("VEK_X_ONE", "fallback"), "fallback");
}

// The one setting chooses the store: empty for the SQLite files, a libpq
// connection string for the database server, anything else refused without
// repeating it (it may hold a password).
TEST(SystemEnv, TheDatabaseSettingChoosesTheStore) {
  struct Case {
    const char* value;
    bool server;
  };
  for (const Case& c : {Case{"", false}, Case{"host=db.example dbname=vek", true},
                        Case{"postgresql://vek@db.example:5432/vek?sslmode=require", true}}) {
    StoreFactory factory;
    Status s = storeNamed(currentEnv(), c.value, &factory);
    ASSERT_TRUE(factory) << c.value << ": " << s.text;
    std::unique_ptr<KeyedStore> store = factory();
    EXPECT_EQ(dynamic_cast<PgStore*>(store.get()) != nullptr, c.server) << c.value;
  }
  ::setenv("VEK_DATABASE", "password=Sekr3t not a connection string", 1);
  std::unique_ptr<Env> env;
  std::string error = makeSystemEnv(&env).text;
  ::unsetenv("VEK_DATABASE");
  EXPECT_EQ(env, nullptr);
  EXPECT_EQ(error, "VEK_DATABASE is not a connection string of a database server.");
  error = makeSystemEnv(&env).text;
  EXPECT_NE(env, nullptr) << error;
}

}  // namespace
}  // namespace vek
