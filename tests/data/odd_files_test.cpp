// Things that are not data files in the place of one: a FIFO, a device, a
// socket, a symlink to /dev/zero, a directory, a huge file. Opening them, in
// the program and in `vekdata check`, ends at once with a clear message and
// leaves them as they were; none can hang the program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <string>

#include "data/data_files.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/vekdata_tool.h"
#include "runtime/keyed/keyed_file.h"
#include "runtime/env/env.h"

namespace vek {
namespace {

struct OddFile {
  const char* what;
  std::function<void(const std::string& path)> make;
  const char* says;  // part of the message
};

std::vector<OddFile> oddFiles() {
  return {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "named pipe (FIFO)"},
      {"a symlink to /dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
       "device"},
      {"a socket",
       [](const std::string& p) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         ASSERT_LT(p.size(), sizeof addr.sun_path);
         std::strcpy(addr.sun_path, p.c_str());
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         close(fd);
       },
       "APPOINTS.DAT"},
      {"a directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }, "directory"},
      {"a huge file of zeros",
       [](const std::string& p) {
         int fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0644);
         ASSERT_EQ(ftruncate(fd, off_t{64} << 30), 0);  // sparse: nothing is written
         close(fd);
       },
       "not a data file of this system"},
  };
}

// Longer than any open of an odd file may take; past it, the open hung.
constexpr std::chrono::seconds kHangLimit{10};

std::string describe(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "gone";
  return std::to_string(st.st_mode) + "/" + std::to_string(st.st_size) + "/" + std::to_string(st.st_mtime);
}

TEST(OddFilesTest, OpeningOneEndsAtOnceWithAMessageAndChangesNothing) {
  for (const OddFile& odd : oddFiles()) {
    SCOPED_TRACE(odd.what);
    TempDir dir;
    std::string path = dir.file("APPOINTS.DAT");
    odd.make(path);
    std::string before = describe(path);
    ChildRun open = runInChild([&](std::string* message) {
      currentEnv().setDataDirectory(dir.path());
      int error = APPOINTS_DAT.open();
      *message = APPOINTS_DAT.errorText();
      return error == kErrNone ? 0 : 1;
    }, kHangLimit);
    ASSERT_TRUE(open.finished) << "the open hung";
    EXPECT_EQ(open.code, 1) << "the open was refused";
    EXPECT_NE(open.out.find(odd.says), std::string::npos) << open.out;
    EXPECT_EQ(describe(path), before);
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
  }
}

TEST(OddFilesTest, VekdataCheckNamesOneAndNeverHangs) {
  if (vekdataProgram().empty()) GTEST_SKIP() << "vekdata is not built next to the tests";
  for (const OddFile& odd : oddFiles()) {
    SCOPED_TRACE(odd.what);
    TempDir dir;
    std::string path = dir.file("RECALLS.DAT");
    odd.make(path);
    std::string before = describe(path);
    ChildRun check = runVekdata(dir.path(), {"check"}, kHangLimit);
    ASSERT_TRUE(check.finished) << "vekdata check hung";
    EXPECT_EQ(check.code, 1);
    EXPECT_NE(check.out.find("RECALLS.DAT: "), std::string::npos) << check.out;
    EXPECT_EQ(describe(path), before);
  }
}

// What SQLite keeps beside a data file (its log, its shared memory, its
// rollback journal) is held to the file's own rule: a FIFO, a device or a
// symlink there is refused at once with a message that names it and says
// what it is, as one in the file's place is, and is left as it was.
TEST(OddFilesTest, OneBesideTheFileIsRefusedAsOneInItsPlace) {
  struct Odd {
    const char* what;
    std::function<bool(const std::string& path)> make;  // false: cannot be made here
    const char* says;
  };
  const Odd odds[] = {
      {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, "it is a named pipe (FIFO)"},
      {"a device", [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; },
       "it is a device"},
      {"a symlink to a device", [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; },
       "it is a symbolic link"},
      // Not even to a plain file: the log would be written into another file.
      {"a symlink to a plain file",
       [](const std::string& p) {
         std::ofstream(p + ".elsewhere") << "another file";
         return symlink((p + ".elsewhere").c_str(), p.c_str()) == 0;
       },
       "it is a symbolic link"},
  };
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    for (const Odd& odd : odds) {
      SCOPED_TRACE(std::string(odd.what) + " at APPOINTS.DAT" + suffix);
      TempDir dir;
      currentEnv().setDataDirectory(dir.path());
      ASSERT_EQ(APPOINTS_DAT.create(), kErrNone) << APPOINTS_DAT.errorText();
      const std::string beside = dir.file(std::string("APPOINTS.DAT") + suffix);
      if (!odd.make(beside)) {
        currentEnv().setDataDirectory(".");
        continue;  // a device node needs privileges the machine may not give
      }
      const std::string before = describe(beside);
      ChildRun open = runInChild([](std::string* message) {
        bool ok = APPOINTS_DAT.open() == kErrNone;
        if (ok) {
          APPOINTS_DAT.clear();
          ok = APPOINTS_DAT.add();
        }
        *message = APPOINTS_DAT.errorText();
        return ok ? 0 : 1;
      }, kHangLimit);
      currentEnv().setDataDirectory(".");
      ASSERT_TRUE(open.finished) << "the open hung";
      EXPECT_EQ(open.code, 1) << "it was used";
      EXPECT_NE(open.out.find(std::string("Cannot open APPOINTS.DAT") + suffix + ": " + odd.says + ", not a data file."),
                std::string::npos)
          << open.out;
      EXPECT_EQ(describe(beside), before);
    }
  }
}

// The check is made on the descriptor SQLite uses, so a FIFO beside the file,
// where SQLite keeps its shared memory, is refused as well.
TEST(OddFilesTest, AFifoBesideTheFileCannotHangTheOpen) {
  TempDir dir;
  currentEnv().setDataDirectory(dir.path());
  ASSERT_EQ(APPOINTS_DAT.create(), kErrNone) << APPOINTS_DAT.errorText();
  std::string shm = dir.file("APPOINTS.DAT-shm");
  ASSERT_EQ(mkfifo(shm.c_str(), 0644), 0);
  ChildRun open = runInChild([](std::string*) {
    if (APPOINTS_DAT.open() != kErrNone) return 1;
    APPOINTS_DAT.clear();
    return APPOINTS_DAT.add() ? 0 : 1;
  }, kHangLimit);
  currentEnv().setDataDirectory(".");
  ASSERT_TRUE(open.finished) << "the open hung";
  EXPECT_EQ(open.code, 1);
  struct stat st;
  ASSERT_EQ(lstat(shm.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace vek
