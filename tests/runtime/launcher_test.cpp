// The real launcher: where it finds programs and batch files, what it refuses,
// and how a batch file shares the keyboard's signals.
#include "runtime/posix/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/screen_fixture.h"

namespace vek {
namespace {

// A chain replaces the process, so it is tried in a child.
int chainInChild(Launcher& launcher, const std::string& program) {
  return runInChild([&](std::string*) {
    launcher.chain(program);
    return 99;  // the chain came back
  }).code;
}

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeTempDir();
    programs_ = dir_ + "/programs";
    elsewhere_ = dir_ + "/elsewhere";
    mkdir(programs_.c_str(), 0755);
    mkdir(elsewhere_.c_str(), 0755);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("VEK_PROGRAMS", programs_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VEK_PROGRAMS");
    setenv("PATH", oldPath_.c_str(), 1);
    removeTree(dir_);
  }
  void write(const std::string& path, const std::string& text, bool executable = false) {
    std::ofstream(path) << text;
    chmod(path.c_str(), executable ? 0755 : 0644);
  }
  std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string marker() const { return dir_ + "/marker"; }
  bool run(const std::string& batchFile, std::string* error) {
    Status s = launcher_->run(batchFile);
    *error = s.text;
    return s.ok();
  }

  std::string dir_, programs_, elsewhere_, oldPath_;
  std::unique_ptr<Launcher> launcher_ = makeRealLauncher(currentEnv());
};

TEST_F(LauncherTest, ABatchFileRunsFromTheProgramDirectoryAndComesBack) {
  write(programs_ + "/WP.BAT", "echo ran \"$#\" >> " + marker() + "\n");
  std::string error;
  EXPECT_TRUE(run("WP.BAT", &error)) << error;
  EXPECT_TRUE(run("WP.BAT", &error)) << error;
  EXPECT_EQ(read(marker()), "ran 0\nran 0\n");
}

TEST_F(LauncherTest, PathIsSearchedAfterTheProgramDirectoryButNeverARelativeEntry) {
  write(elsewhere_ + "/RW.BAT", "echo elsewhere > " + marker() + "\n");
  setenv("PATH", (std::string(".:") + elsewhere_ + ":/bin").c_str(), 1);
  std::string error;
  EXPECT_TRUE(run("RW.BAT", &error)) << error;
  EXPECT_EQ(read(marker()), "elsewhere\n");

  write(programs_ + "/RW.BAT", "echo programs > " + marker() + "\n");
  EXPECT_TRUE(run("RW.BAT", &error)) << error;
  EXPECT_EQ(read(marker()), "programs\n");

  // "." on PATH is the data directory: a batch file there is not run.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(elsewhere_.c_str()), 0);
  write(elsewhere_ + "/CHKBOOK.BAT", "echo data > " + marker() + "\n");
  setenv("PATH", ".:/bin", 1);
  EXPECT_FALSE(run("CHKBOOK.BAT", &error));
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(LauncherTest, MissingFilesAndNamesWithAPathAreNotStarted) {
  write(dir_ + "/OUT.BAT", "echo out > " + marker() + "\n", true);
  for (const char* name : {"NOPE.BAT", "../OUT.BAT", "/bin/true", "", "."}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(run(name, &error));
    EXPECT_NE(error.find("not found in"), std::string::npos) << error;
    EXPECT_NE(error.find("or on PATH"), std::string::npos) << error;
    EXPECT_EQ(chainInChild(*launcher_, name), 99);  // came back: nothing was started
  }
  EXPECT_EQ(read(marker()), "");
}

TEST_F(LauncherTest, CtrlCInABatchFileIsTheBatchFilesAffair) {
  // The shell sends SIGINT to this process, as Ctrl-C would; we must live on.
  write(programs_ + "/CHKBOOK.BAT", "kill -INT $PPID\necho done > " + marker() + "\n");
  std::string error;
  EXPECT_TRUE(run("CHKBOOK.BAT", &error)) << error;
  EXPECT_EQ(read(marker()), "done\n");
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_IGN) << "SIGINT is handled as before once the batch file is done";
}

TEST_F(LauncherTest, AChainStartsTheProgramInThisProcessesPlace) {
  write(programs_ + "/VEK_PAT", "#!/bin/sh\necho \"pat $#\" > " + marker() + "\nexit 7\n", true);
  EXPECT_EQ(chainInChild(*launcher_, "VEK_PAT"), 7);
  EXPECT_EQ(read(marker()), "pat 0\n");
  // A script without a #! line runs under the shell, as from a prompt.
  write(programs_ + "/VEK_DOC", "echo doc > " + marker() + "\n", true);
  EXPECT_EQ(chainInChild(*launcher_, "VEK_DOC"), 0);
  EXPECT_EQ(read(marker()), "doc\n");
  // A program must be executable.
  write(programs_ + "/VEK_HOS", "#!/bin/sh\necho hos > " + marker() + "\n", false);
  EXPECT_EQ(chainInChild(*launcher_, "VEK_HOS"), 99);
  EXPECT_EQ(read(marker()), "doc\n");
}

TEST_F(LauncherTest, AProgramDirectoryNamedLikeAnOptionIsStillADirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  mkdir("-e", 0755);
  setenv("VEK_PROGRAMS", "-e", 1);
  write("-e/CHKBOOK.BAT", "echo chkbook >> " + marker() + "\n");
  write("-e/VEK_DOC", "echo doc >> " + marker() + "\n", true);  // no #! line: run by the shell
  std::string error;
  EXPECT_TRUE(run("CHKBOOK.BAT", &error)) << error;
  EXPECT_EQ(chainInChild(*launcher_, "VEK_DOC"), 0);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(read(marker()), "chkbook\ndoc\n");
}

}  // namespace
}  // namespace vek
