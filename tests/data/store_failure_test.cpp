// Why a data file cannot be worked, told in a front desk's words: the words
// for each failure of the disk, and a file that is sound on a disk that is
// read-only or in a directory that cannot be written, which is never "not a
// data file of this system".
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "data/data_files.h"
#include "support/temp_dir.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/sqlite/sqlite_store.h"
#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/small_disk.h"

namespace vek {
namespace {

TEST(StoreFailureTest, EachFailureHasItsFrontDeskWords) {
  struct Case {
    int code, systemErrno;
    const char* words;
  };
  const Case cases[] = {
      {SQLITE_FULL, 0, "disk full"},
      {SQLITE_IOERR_WRITE, ENOSPC, "disk full"},
      {SQLITE_IOERR_WRITE, EFBIG, "disk full"},
      {SQLITE_IOERR_WRITE, EIO, "I/O error"},
      {SQLITE_IOERR_FSYNC, 0, "I/O error"},
      {SQLITE_CANTOPEN, EACCES, "no permission to write"},
      {SQLITE_READONLY, 0, "no permission to write"},
      {SQLITE_READONLY, EROFS, "read-only file system"},
      {SQLITE_IOERR_WRITE, EROFS, "read-only file system"},
      {SQLITE_BUSY, 0, "file is in use at another desk"},
      {SQLITE_LOCKED, EIO, "file is in use at another desk"},
      {SQLITE_CORRUPT, 0, "the file is damaged"},
  };
  for (const Case& c : cases) EXPECT_EQ(sqliteFailureWords(c.code, c.systemErrno), c.words) << c.code << "/" << c.systemErrno;
}

// Only a failure that may pass asks a desk to try again (F2 on the sheet):
// rights, a read-only disk and damage do not pass by themselves.
TEST(StoreFailureTest, OnlyAFailureThatMayPassIsToldAsOne) {
  struct Case {
    int code, systemErrno, expected;
  };
  const Case cases[] = {
      {SQLITE_FULL, 0, kErrIo},
      {SQLITE_IOERR_WRITE, ENOSPC, kErrIo},
      {SQLITE_IOERR_FSYNC, 0, kErrIo},
      {SQLITE_BUSY, 0, kErrIo},
      {SQLITE_CANTOPEN, EACCES, kErrAccessDenied},
      {SQLITE_READONLY, 0, kErrAccessDenied},
      {SQLITE_IOERR_WRITE, EROFS, kErrAccessDenied},
      {SQLITE_CORRUPT, 0, kErrNotOurs},
      {SQLITE_NOTADB, 0, kErrNotOurs},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sqliteFailureCode(c.code, c.systemErrno), c.expected) << c.code << "/" << c.systemErrno;
}

TEST(StoreFailureTest, ASoundFileOnAReadOnlyDiskSaysSo) {
  SmallDisk disk;
  if (disk.kind() != SmallDisk::Kind::Tmpfs) GTEST_SKIP() << "skipped: this machine lets a test mount no tmpfs";
  currentEnv().setDataDirectory(disk.path());
  ASSERT_EQ(APPOINTS_DAT.create(), kErrNone) << APPOINTS_DAT.errorText();
  std::string before = readFileBytes(disk.path() + "/APPOINTS.DAT");
  ASSERT_TRUE(disk.readOnly());
  EXPECT_NE(APPOINTS_DAT.open(), kErrNone);
  EXPECT_EQ(APPOINTS_DAT.errorText(), "Cannot open APPOINTS.DAT: read-only file system.");
  disk.writable();
  currentEnv().setDataDirectory(".");
  EXPECT_EQ(readFileBytes(disk.path() + "/APPOINTS.DAT"), before);
}

// Root may write anywhere, so the desk without rights is a child that gives
// its rights up first.
TEST(StoreFailureTest, ASoundFileInADirectoryThatCannotBeWrittenSaysSo) {
  TempDir dir;
  currentEnv().setDataDirectory(dir.path());
  ASSERT_EQ(RECALLS_DAT.create(), kErrNone) << RECALLS_DAT.errorText();
  currentEnv().setDataDirectory(".");
  std::string path = dir.file("RECALLS.DAT");
  chmod(path.c_str(), 0666);
  chmod(dir.path().c_str(), 0555);
  ChildRun desk = runInChild([&](std::string* text) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
    currentEnv().setDataDirectory(dir.path());
    RECALLS_DAT.open();
    *text = RECALLS_DAT.errorText();
    return 0;
  });
  chmod(dir.path().c_str(), 0755);
  ASSERT_TRUE(desk.finished && desk.code == 0) << "the child could not give up its rights";
  const std::string& text = desk.out;
  EXPECT_EQ(text, "Could not open RECALLS.DAT: no permission to write.");
}

}  // namespace
}  // namespace vek
