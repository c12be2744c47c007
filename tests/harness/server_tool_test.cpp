// The lookup of the servers' programs, the C++ one (support/server_tool.h)
// and the shell one (support/server_tools.sh) side by side: PATH first, then
// the places after it, only absolute places, only programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/server_tool.h"
#include "support/temp_dir.h"

namespace vek {
namespace {

// Holds the two lookups to one expected answer per case. The fixture writes small programs into a
// temporary directory; cppLookup then asks serverTool inside this process, while shellLookup
// starts a bash under the same PATH, places and working directory. The C++ side changes the
// environment of the test process itself, so TearDown has to put it back. The script is found from
// this source's own path: two folders up, then down into support.
const std::string kShellLookup =
    (std::filesystem::path(__FILE__).parent_path().parent_path() / "support" / "server_tools.sh").string();

// Copies the value, because a later setenv may invalidate the pointer getenv returned. An unset
// variable stays distinct from an empty one.
std::optional<std::string> getenvOpt(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// Unset must come back as unset: an empty VEK_SERVER_TOOL_DIRS means no places after PATH, an
// unset one means the built-in places.
void setenvOpt(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

class ServerToolTest : public ::testing::Test {
 protected:
  // Also runs after a failed assertion, so neither cppLookup's settings nor those made directly in
  // a test reach the next one.
  void TearDown() override {
    setenvOpt("PATH", path_);
    setenvOpt("VEK_SERVER_TOOL_DIRS", dirs_);
  }

  // A file `name` in the folder `sub` of the test's directory.
  std::string put(const std::string& sub, const std::string& name, mode_t mode = 0755) {
    std::filesystem::create_directories(dir_.file(sub));
    std::string path = dir_.file(sub) + "/" + name;
    // The unnamed stream closes at the end of this statement, so the file is complete before its
    // mode is set.
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
    return path;
  }

  // What the shell lookup prints, run from `cwd` with PATH and the places
  // after it (unset when nullopt); "" when it finds nothing.
  std::string shellLookup(const std::string& name, const std::string& path,
                          const std::optional<std::string>& dirs, const std::string& cwd) {
    std::vector<std::string> argv = {"/usr/bin/env", "PATH=" + path};
    // env takes options only ahead of the assignments, so "-u" goes in before "PATH=".
    if (dirs)
      argv.push_back("VEK_SERVER_TOOL_DIRS=" + *dirs);
    else
      argv.insert(argv.begin() + 1, {"-u", "VEK_SERVER_TOOL_DIRS"});
    // bash is named by its full path because the PATH under test may not contain it.
    for (const char* a : {"/bin/bash", "-c", "cd \"$1\" && exec /bin/bash \"$2\" \"$3\""}) argv.push_back(a);
    // After "-c" and its command the first argument becomes $0, so "lookup" only fills that slot;
    // the directory, script and name are $1 to $3.
    for (const auto& a : {std::string("lookup"), cwd, kShellLookup, name}) argv.push_back(a);
    ChildRun run = runProgram(argv);
    EXPECT_TRUE(run.finished);
    // The exit code has to agree with the output: 1 when nothing was printed, 0 otherwise.
    EXPECT_EQ(run.code, run.out.empty() ? 1 : 0) << run.err;
    while (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
    return run.out;
  }

  // The C++ lookup under the same conditions.
  std::string cppLookup(const std::string& name, const std::string& path, const std::optional<std::string>& dirs,
                        const std::string& cwd) {
    ::setenv("PATH", path.c_str(), 1);
    setenvOpt("VEK_SERVER_TOOL_DIRS", dirs);
    // The working directory belongs to the whole process, so it is put back right after the
    // lookup; PATH stays changed until TearDown.
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(cwd);
    std::string found = serverTool(name);
    std::filesystem::current_path(here);
    return found;
  }

  TempDir dir_;
  // Initialized when the fixture is built for each test, thus before the body changes anything.
  std::optional<std::string> path_ = getenvOpt("PATH"), dirs_ = getenvOpt("VEK_SERVER_TOOL_DIRS");
};

TEST_F(ServerToolTest, PathComesFirstThenThePlacesAfterItAndOnlyProgramsInAbsolutePlacesCount) {
  const std::string onPath = put("path", "vekd"), later = put("later", "vekd");
  put("plain", "vekd", 0644);
  // A directory normally has execute permission too, so a check of that bit alone would accept
  // this one.
  std::filesystem::create_directories(dir_.file("folder/vekd"));
  // From this folder, all three entries of ".::../cwd" (the dot, the empty one and the relative
  // one) lead to this program.
  put("cwd", "vekd");
  std::filesystem::create_directories(dir_.file("empty"));
  const std::string d = dir_.path();
  struct Case {
    const char* what;
    std::string path, dirs, cwd, expected;
  } cases[] = {
      {"on PATH before the places after it", d + "/path", d + "/later", d, onPath},
      {"not on PATH: the first place after it that has it", d + "/empty", d + "/empty:" + d + "/later", d, later},
      {"a file that is no program is passed over", d + "/plain", d + "/later", d, later},
      {"so is a directory of the name", d + "/folder", d + "/later", d, later},
      {"an empty or relative PATH entry never runs the current directory's", ".::../cwd", d + "/later",
       d + "/cwd", later},
      {"no places after PATH", d + "/empty", "", d, ""},
      {"nowhere", d + "/empty", d + "/empty", d, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cppLookup("vekd", c.path, c.dirs, c.cwd), c.expected);
    EXPECT_EQ(shellLookup("vekd", c.path, c.dirs, c.cwd), c.expected);
  }
}

// The case of the machine that started this: PATH without /usr/sbin, where
// Debian puts cupsd, lpadmin and runuser. Both lookups search the same places.
TEST_F(ServerToolTest, WithoutTheTestPlacesDebiansOwnAreSearchedTheSameByBoth) {
  ::unsetenv("VEK_SERVER_TOOL_DIRS");
  const std::vector<std::string> places = serverToolDirs();
  // Fatal, since the next lines index the first two places.
  ASSERT_GE(places.size(), 2u);
  EXPECT_EQ(places[0], "/usr/sbin");
  EXPECT_EQ(places[1], "/sbin");
  // Checks nothing on a machine without PostgreSQL, where the list is empty.
  for (const auto& pg : postgresqlBinDirs("/usr/lib/postgresql"))
    EXPECT_NE(std::find(places.begin(), places.end(), pg), places.end()) << pg;
  std::string joined;
  for (const auto& p : places) joined += (joined.empty() ? "" : " ") + p;
  ChildRun shell = runProgram({"/usr/bin/env", "-u", "VEK_SERVER_TOOL_DIRS", "/bin/bash", "-c",
                               "source \"$0\" && server_tool_places", kShellLookup});
  EXPECT_EQ(shell.out, joined + "\n") << shell.err;
}

TEST_F(ServerToolTest, PostgresqlVersionsAreSearchedNewestFirstByNumberNotByName) {
  // Sorted as text, descending, these would come out as 9.6, 15, 10; by number they are 15, 10,
  // 9.6.
  for (const char* v : {"9.6", "15", "10"}) std::filesystem::create_directories(dir_.file(std::string(v) + "/bin"));
  std::filesystem::create_directories(dir_.file("16"));  // no bin: not a place
  EXPECT_EQ(postgresqlBinDirs(dir_.path()),
            (std::vector<std::string>{dir_.file("15/bin"), dir_.file("10/bin"), dir_.file("9.6/bin")}));
}

TEST_F(ServerToolTest, TheMissingLineNamesWhereItLookedAndThePackage) {
  const std::string expected =
      "cupsd is not installed: found neither on PATH (/nowhere/bin) nor in /nowhere/sbin /nowhere/lib "
      "(tools/setup.sh installs cups-daemon)";
  ::setenv("PATH", "/nowhere/bin", 1);
  ::setenv("VEK_SERVER_TOOL_DIRS", "/nowhere/sbin:/nowhere/lib", 1);
  EXPECT_EQ(serverToolMissing("cupsd", "cups-daemon"), expected);
  // Only PATH is passed here; the places come from the environment set above.
  ChildRun shell = runProgram({"/usr/bin/env", "PATH=/nowhere/bin", "/bin/bash", "-c",
                               "source \"$0\" && server_tool_missing cupsd cups-daemon", kShellLookup});
  EXPECT_EQ(shell.out, expected + "\n") << shell.err;
}

}  // namespace
}  // namespace vek
