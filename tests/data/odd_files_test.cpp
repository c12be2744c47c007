// Things that are not data files in the place of one: a FIFO, a device, a
// socket, a symlink to /dev/zero, a directory, a huge file. Opening them, in
// the program and in `vekdata check`, ends at once with a clear message and
// leaves them as they were; none can hang the program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
