// What only the SQLite store has: files on disk that are not ours, the owner
// password, the checker, and flat files.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "data/data_files.h"
#include "support/temp_dir.h"
#include "runtime/keyed/flat_file.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/screen/runtime.h"
#include "runtime/sqlite/sqlite_handles.h"
#include "runtime/keyed/keyed_store.h"
#include "runtime/sqlite/sqlite_store.h"
#include "support/file_bytes.h"

namespace vek {
namespace {


// Works on a file through a plain SQLite connection, past the store, to make foreign databases or
// to falsify ours. A missing file is created. A failed ASSERT leaves only this helper, so the
// calling test goes on with its next line.
void sql(const std::string& path, const char* statements) {
  int rc = SQLITE_OK;
  SqliteDb db = openSqlite(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
  ASSERT_EQ(rc, SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db.get(), statements, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db.get());
}

// The files and the environment are globals shared with other tests, so each test here gets its
// own directory and TearDown puts the settings back.
class SqliteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops a store factory that another test may have set, such as the one for the database
    // server, so that these tests work on files on disk.
    rt().env().setStoreFactory(nullptr);
    currentEnv().setDataDirectory(dir_.path());
  }
  void TearDown() override {
    // The files are closed first, because dir_ is destroyed after TearDown and takes the directory
    // with it.
    PATIENT_DAT.close();
    LOGO_SET.close();
    currentEnv().setDataDirectory(".");
    currentEnv().setOwnerPassword("");
  }
  TempDir dir_;
};

// Each case puts a different wrong file under the name PATIENT.DAT. Opening it must fail with
// kErrNotOurs, name the file in the text, leave nothing open and write nothing to it.
TEST_F(SqliteFileTest, FilesNotOursAreRefusedAndLeftByteForByte) {
  std::string random;
  // A fixed formula instead of a random source gives the same bytes on every run (13, 151, ...),
  // so a failure can be repeated.
  for (int i = 0; i < 4096; ++i) random += static_cast<char>((i * 7919 + 13) % 251);
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"random bytes", [&](const std::string& p) { writeFileBytes(p, random); }},
      {"empty", [](const std::string& p) { writeFileBytes(p, ""); }},
      {"another database", [](const std::string& p) { sql(p, "CREATE TABLE t(x); INSERT INTO t VALUES(1);"); }},
      {"ours with another record size",
       [](const std::string& p) {
         PATIENT_DAT.create();  // a real PATIENT.DAT, then made to claim another size
         sql(p, "UPDATE vek_meta SET value = 300 WHERE name = 'record_size';");
       }},
      {"another file of ours", [&](const std::string& p) {
         // LOGO.SET is owner-protected and cannot be created without a password. The password
         // stays set until TearDown clears it.
         currentEnv().setOwnerPassword("pw");
         LOGO_SET.create();
         std::rename(dir_.file("LOGO.SET").c_str(), p.c_str());
       }},
  };
  for (const Case& c : cases) {
    std::string path = dir_.file("PATIENT.DAT");
    // Takes away the file of the case before; otherwise sql() would open that one instead of
    // making a new database.
    std::remove(path.c_str());
    c.make(path);
    // Read after the case has made its file and before open(), so any difference found below was
    // caused by open() itself.
    std::string before = readFileBytes(path);
    EXPECT_EQ(PATIENT_DAT.open(), kErrNotOurs) << c.name;
    EXPECT_NE(PATIENT_DAT.errorText().find("PATIENT.DAT"), std::string::npos) << PATIENT_DAT.errorText();
    EXPECT_FALSE(PATIENT_DAT.isOpen());
    EXPECT_EQ(readFileBytes(path), before) << c.name << " was changed";
  }
}

TEST_F(SqliteFileTest, OwnerPasswordIsCheckedAndNeverStored) {
  currentEnv().setOwnerPassword("BRUMKAT");
  ASSERT_EQ(LOGO_SET.create(), kErrNone) << LOGO_SET.errorText();
  ASSERT_EQ(LOGO_SET.open(), kErrNone) << LOGO_SET.errorText();
  LOGO_SET.clear();
  LOGO.DAY_INCR = 15;
  ASSERT_TRUE(LOGO_SET.add());
  LOGO_SET.close();

  // Differs from the right password in its last letter only, so a comparison that stops early
  // would be caught. An empty password gets the same error code as a wrong one.
  currentEnv().setOwnerPassword("BRUMKAX");
  EXPECT_EQ(LOGO_SET.open(), kErrBadPassword);
  currentEnv().setOwnerPassword("");
  EXPECT_EQ(LOGO_SET.open(), kErrBadPassword);
  EXPECT_EQ(LOGO_SET.errorText().find("BRUMKAT"), std::string::npos);
  currentEnv().setOwnerPassword("BRUMKAT");
  ASSERT_EQ(LOGO_SET.open(), kErrNone);
  // The record must come back as written, which also shows that the two refused opens did no harm
  // to it.
  ASSERT_TRUE(LOGO_SET.getRecord(1));
  EXPECT_EQ(LOGO.DAY_INCR.get(), 15);
  LOGO_SET.close();

  // SQLite's write-ahead log can hold pages that have not reached the main file yet, so it is
  // searched too.
  std::string bytes = readFileBytes(dir_.file("LOGO.SET")) + readFileBytes(dir_.file("LOGO.SET-wal"));
  EXPECT_EQ(bytes.find("BRUMKAT"), std::string::npos);
}

TEST_F(SqliteFileTest, OwnerProtectedFileCannotBeMadeWithoutAPassword) {
  currentEnv().setOwnerPassword("");
  EXPECT_EQ(LOGO_SET.create(), kErrBadPassword);
  struct stat st;
  // The refusal must come before anything is put on disk: stat() has to fail, as no file may be
  // left behind.
  EXPECT_NE(::stat(dir_.file("LOGO.SET").c_str(), &st), 0);
}

TEST_F(SqliteFileTest, ADirectoryInPlaceOfTheFileIsAnError) {
  ::mkdir(dir_.file("PATIENT.DAT").c_str(), 0755);
  // The name exists but is no file, so the answer is neither kErrNotFound nor kErrNotOurs.
  EXPECT_EQ(PATIENT_DAT.open(), kErrAccessDenied);
  EXPECT_NE(PATIENT_DAT.errorText().find("PATIENT.DAT"), std::string::npos);
}

TEST_F(SqliteFileTest, CheckFindsACountAndAKeyColumnThatDisagree) {
  ASSERT_EQ(PATIENT_DAT.create(), kErrNone);
  ASSERT_EQ(PATIENT_DAT.open(), kErrNone);
  for (int id = 1; id <= 3; ++id) {
    PATIENT_DAT.clear();
    PAT.LAST = "X";
    ASSERT_TRUE(PAT.PAT_ID.set(id));
    ASSERT_TRUE(PATIENT_DAT.add());
  }
  PATIENT_DAT.close();
  std::string path = dir_.file("PATIENT.DAT");
  // Shows the file sound before it is falsified, so that both problems below come from the two
  // edits alone.
  EXPECT_TRUE(checkSqliteFile(path, patientLayout()).empty());
  // The stored count now says 7 for three records, and the key column of record 2 says 'Y' while
  // the record's own bytes still hold 'X'.
  sql(path, "UPDATE vek_meta SET value = 7 WHERE name = 'records'; UPDATE vek_records SET f_LAST = 'Y' WHERE recno = 2;");
  std::vector<std::string> problems = checkSqliteFile(path, patientLayout());
  // The order matters to the lines below: the fault in a record is listed before the wrong count.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("record 2"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("counts 7"), std::string::npos) << problems[1];
}

TEST(FlatFileTest, ReadsRecordsByNumberAndInBulk) {
  TempDir dir;
  writeFileBytes(dir.file("COMM.SET"), " 2400155591 extra");  // 17 bytes: one record and a short tail
  FlatFile f;
  ASSERT_EQ(f.open(dir.file("COMM.SET"), 12), kErrNone);
  // The record size comes from the caller of open(), and only whole records count: 17 / 12 gives
  // 1, and the 5 bytes left over are no record.
  EXPECT_EQ(f.records(), 1);
  char record[12];
  ASSERT_TRUE(f.get(1, record));
  EXPECT_EQ(std::string(record, 12), " 2400155591 ");
  // Record numbers start at 1, so record 2 would need bytes 13 to 24 of a file that has 17.
  EXPECT_FALSE(f.get(2, record));
  EXPECT_EQ(f.error(), kErrNoRecord);

  FlatFile letter;
  // With a record size of 1 every byte is a record, which is how a text is read in bulk.
  ASSERT_EQ(letter.open(dir.file("COMM.SET"), 1), kErrNone);
  EXPECT_EQ(letter.records(), 17);
  std::string all, part;
  ASSERT_TRUE(letter.readAll(&all));
  EXPECT_EQ(all, " 2400155591 extra");
  // Starts at the 13th byte, counted from 1, and asks for 100; only 5 remain, and a short read
  // still succeeds.
  ASSERT_TRUE(letter.read(13, 100, &part));
  EXPECT_EQ(part, "extra");
}

TEST(FlatFileTest, MissingFilesAndDirectoriesAreErrorsWithAText) {
  TempDir dir;
  FlatFile f;
  EXPECT_EQ(f.open(dir.file("NONE.TXT"), 1), kErrNotFound);
  EXPECT_NE(f.errorText().find("NONE.TXT"), std::string::npos);
  // The same object is opened again after a failure. A directory gets a code of its own, and the
  // object must still count as not open.
  EXPECT_EQ(f.open(dir.path(), 1), kErrAccessDenied);
  EXPECT_FALSE(f.errorText().empty());
  EXPECT_FALSE(f.isOpen());
}

}  // namespace
}  // namespace vek
