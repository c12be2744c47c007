// vekdata where things go wrong: a disk that fills during an import, control
// bytes in what it is given, temporary files left by an interrupted create,
// and the edge values of set-logo.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/small_disk.h"

extern char** environ;

namespace vek {
namespace {

struct DeskToolRun {
  int code = -1;
  std::string out, err;
};

std::string vekdataProgram() {
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  for (auto candidate : {exe / ".." / "vekdata", exe / "vekdata"})
    if (std::filesystem::exists(candidate)) return candidate.string();
  return "";
}

std::string drain(int fd) {
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  close(fd);
  return all;
}

// Runs vekdata in `dir` with its output through pipes, which no file-size
// limit of a test touches.
DeskToolRun vekdata(const std::string& dir, std::vector<std::string> args) {
  DeskToolRun run;
  std::vector<std::string> all = {vekdataProgram(), "-C", dir};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  run.out = drain(out[0]);
  run.err = drain(err[0]);
  if (spawned == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return run;
}

std::string patientsCsv(int from, int to) {
  std::string csv = "PAT_ID,LAST,FIRST,OBSERV\n";
  for (int i = from; i <= to; ++i)
    csv += std::to_string(i) + ",LAST" + std::to_string(i) + ",FIRST," + std::string(150, 'o') + "\n";
  return csv;
}

int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

class VekdataFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (vekdataProgram().empty()) GTEST_SKIP() << "vekdata is not built next to the tests";
  }
};

TEST_F(VekdataFailureTest, AnImportOnADiskThatFillsSaysSoAndImportsNothing) {
  SmallDisk disk;
  if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
  std::ofstream(disk.path() + "/two.csv") << patientsCsv(1, 2);
  DeskToolRun first = vekdata(disk.path(), {"import-patients", "two.csv"});
  ASSERT_EQ(first.code, 0) << first.err;
  std::ofstream(disk.path() + "/many.csv") << patientsCsv(100, 1100);
  disk.fill(96 * 1024);  // room to open the file, not for the patients
  DeskToolRun full = vekdata(disk.path(), {"import-patients", "many.csv"});
  disk.empty();
  EXPECT_EQ(full.code, 1);
  EXPECT_NE(full.err.find("PATIENT.DAT: disk full"), std::string::npos) << full.err;
  EXPECT_NE(full.err.find("othing was imported"), std::string::npos) << full.err;

  DeskToolRun check = vekdata(disk.path(), {"check"});
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  DeskToolRun exported = vekdata(disk.path(), {"export", "PATIENT.DAT"});
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_EQ(lines(exported.out), 3) << "the header and the two patients from before";
}

TEST_F(VekdataFailureTest, ControlBytesOfItsInputReachTheTerminalAsTheirCode) {
  TempDir dir;
  std::ofstream(dir.file("p.csv")) << "PAT_ID,LAST\n1,AB\x1b[31mC\n";
  DeskToolRun bad = vekdata(dir.path(), {"import-patients", "p.csv"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("AB" "U+001B" "[31mC"), std::string::npos) << bad.err;
  DeskToolRun name = vekdata(dir.path(), {"import-patients", "no\x1b]0;x\x07\x9b.csv"});
  EXPECT_EQ(name.code, 1);
  EXPECT_NE(name.err.find("noU+001B]0;xU+0007\\x9B.csv"), std::string::npos) << name.err;
  for (const DeskToolRun& r : {bad, name}) {
    for (char c : r.err) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    EXPECT_EQ(r.err.find('\x9b'), std::string::npos);
  }
}

TEST_F(VekdataFailureTest, TemporariesOfAnInterruptedCreateAreNamedThenRemoved) {
  TempDir dir;
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  std::string temp = "RECALLS.DAT.new-" + std::to_string(gone) + "-0";
  std::ofstream(dir.file(temp)) << "half made";
  std::ofstream(dir.file("RECALLS.DAT.new-" + std::to_string(getpid()) + "-0")) << "being made";
  DeskToolRun check = vekdata(dir.path(), {"check"});
  EXPECT_EQ(check.code, 1);
  EXPECT_NE(check.out.find(temp + " is left from a create that was interrupted"), std::string::npos) << check.out;
  EXPECT_TRUE(std::filesystem::exists(dir.file(temp))) << "check changes nothing";

  vekdata(dir.path(), {"export", "RECALLS.DAT"});  // opens (and does not find) the file
  EXPECT_FALSE(std::filesystem::exists(dir.file(temp)));
  EXPECT_TRUE(std::filesystem::exists(dir.file("RECALLS.DAT.new-" + std::to_string(getpid()) + "-0")))
      << "the temporary of a create still running is left alone";
}

TEST_F(VekdataFailureTest, SetLogoTakesASlotLengthOfZero) {
  TempDir dir;
  setenv("VEK_OWNER_PASSWORD", "TESTPASS", 1);
  DeskToolRun set = vekdata(dir.path(), {"set-logo", "--start", "08:00", "--incr", "0"});
  unsetenv("VEK_OWNER_PASSWORD");
  ASSERT_EQ(set.code, 0) << set.err;
  setenv("VEK_OWNER_PASSWORD", "TESTPASS", 1);
  DeskToolRun logo = vekdata(dir.path(), {"export", "LOGO.SET"});
  unsetenv("VEK_OWNER_PASSWORD");
  EXPECT_NE(logo.out.find(",08:00,0"), std::string::npos) << logo.out << logo.err;
}

}  // namespace
}  // namespace vek
