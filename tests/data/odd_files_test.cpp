// Things that are not data files in the place of one: a FIFO, a device, a
// socket, a symlink to /dev/zero, a directory, a huge file. Opening them, in
// the program and in `vekdata check`, ends at once with a clear message and
// leaves them as they were; none can hang the program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "data/data_files.h"
#include "support/temp_dir.h"
#include "runtime/keyed_file.h"

extern char** environ;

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

// Runs `body` in a child process that may take `seconds`; false when it hung.
bool finishesWithin(int seconds, const std::function<int()>& body, int* exitCode) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

std::string describe(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "gone";
  return std::to_string(st.st_mode) + "/" + std::to_string(st.st_size) + "/" + std::to_string(st.st_mtime);
}

std::string vekdataProgram() {
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  for (auto candidate : {exe / ".." / "vekdata", exe / "vekdata"})
    if (std::filesystem::exists(candidate)) return candidate.string();
  return "";
}

TEST(OddFilesTest, OpeningOneEndsAtOnceWithAMessageAndChangesNothing) {
  for (const OddFile& odd : oddFiles()) {
    SCOPED_TRACE(odd.what);
    TempDir dir;
    std::string path = dir.file("APPOINTS.DAT");
    odd.make(path);
    std::string before = describe(path);
    std::string message = dir.file("message");
    int code = -1;
    bool finished = finishesWithin(10, [&] {
      setDataDirectory(dir.path());
      int error = APPOINTS_DAT.open();
      FILE* f = std::fopen(message.c_str(), "w");
      std::fputs(APPOINTS_DAT.errorText().c_str(), f);
      std::fclose(f);
      return error == kErrNone ? 0 : 1;
    }, &code);
    ASSERT_TRUE(finished) << "the open hung";
    EXPECT_EQ(code, 1) << "the open was refused";
    std::ifstream in(message);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(odd.says), std::string::npos) << text;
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
    int code = -1;
    std::string program = vekdataProgram(), out = dir.file("out");
    bool finished = finishesWithin(10, [&] {
      freopen(out.c_str(), "w", stdout);
      execl(program.c_str(), program.c_str(), "-C", dir.path().c_str(), "check", static_cast<char*>(nullptr));
      return 127;
    }, &code);
    ASSERT_TRUE(finished) << "vekdata check hung";
    EXPECT_EQ(code, 1);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("RECALLS.DAT: "), std::string::npos) << text;
    EXPECT_EQ(describe(path), before);
  }
}

// The check is made on the descriptor SQLite uses, so a FIFO beside the file,
// where SQLite keeps its shared memory, is refused as well.
TEST(OddFilesTest, AFifoBesideTheFileCannotHangTheOpen) {
  TempDir dir;
  setDataDirectory(dir.path());
  ASSERT_EQ(APPOINTS_DAT.create(), kErrNone) << APPOINTS_DAT.errorText();
  std::string shm = dir.file("APPOINTS.DAT-shm");
  ASSERT_EQ(mkfifo(shm.c_str(), 0644), 0);
  int code = -1;
  bool finished = finishesWithin(10, [&] {
    if (APPOINTS_DAT.open() != kErrNone) return 1;
    APPOINTS_DAT.clear();
    return APPOINTS_DAT.add() ? 0 : 1;
  }, &code);
  setDataDirectory(".");
  ASSERT_TRUE(finished) << "the open hung";
  EXPECT_EQ(code, 1);
  struct stat st;
  ASSERT_EQ(lstat(shm.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace vek
