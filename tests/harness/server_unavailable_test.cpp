// A test whose server cannot start: skipped with the reason, or failed with
// it when CI is set; in C++ (support/server_unavailable.h) and in the
// end-to-end scripts (e2e/lib.sh).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/server_unavailable.h"
#include "support/temp_dir.h"

namespace vek {
namespace {

// Runs one table of CI values through both forms of the rule. The C++ macro is run in this process
// with its result intercepted, so a skip or failure it reports is examined instead of ending the
// test; the script function runs in a bash of its own and is judged by exit code and output.
const std::string kTestsDir = std::filesystem::path(__FILE__).parent_path().parent_path().string();

// A function of its own, so that a return made by the macro leaves only this function and the loop
// over the cases goes on.
void endForWantOfAServer() { VEK_SERVER_UNAVAILABLE("cupsd is not installed"); }

struct CiCase {
  const char* ci;  // nullptr: not set
  bool fails;
};
// Empty, "false" and "0" count the same as not set; the other values listed turn the skip into a
// failure.
constexpr CiCase kCiCases[] = {{nullptr, false}, {"", false}, {"false", false}, {"0", false},
                               {"true", true},   {"1", true}, {"yes", true}};

class ServerUnavailableTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (saved_)
      ::setenv("CI", saved_->c_str(), 1);
    else
      ::unsetenv("CI");
  }
  // Copied before the test body changes CI, for TearDown to restore.
  std::optional<std::string> saved_ = std::getenv("CI") ? std::optional<std::string>(std::getenv("CI")) : std::nullopt;
};

TEST_F(ServerUnavailableTest, ATestSkipsWithTheReasonAndFailsWithItWhenCiIsSet) {
  for (const auto& c : kCiCases) {
    SCOPED_TRACE(c.ci ? std::string("CI=") + c.ci : "CI unset");
    if (c.ci)
      ::setenv("CI", c.ci, 1);
    else
      ::unsetenv("CI");
    ::testing::TestPartResultArray results;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      // While the reporter is in scope, results from this thread go into the array and do not
      // count for this test.
      endForWantOfAServer();
    }
    // Fatal, because the result at index 0 is read next.
    ASSERT_EQ(results.size(), 1);
    const auto& result = results.GetTestPartResult(0);
    EXPECT_EQ(result.type(), c.fails ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip);
    EXPECT_NE(std::string(result.message()).find("cupsd is not installed"), std::string::npos) << result.message();
  }
}

// The script exits 77, ctest's SKIP_RETURN_CODE, and prints the line the list
// of skipped cases reads; under CI it exits 1 with the reason.
TEST_F(ServerUnavailableTest, AnEndToEndScriptExits77WithTheReasonOrFailsWhenCiIsSet) {
  TempDir bin;
  for (const auto& c : kCiCases) {
    SCOPED_TRACE(c.ci ? std::string("CI=") + c.ci : "CI unset");
    // "-u CI" drops an inherited value first. With a null case VEK_CI_UNSET=1 merely fills the
    // argument's place, whereas "" gives "CI=", set but empty.
    ChildRun run = runProgram({"/usr/bin/env", "-u", "CI", c.ci ? std::string("CI=") + c.ci : "VEK_CI_UNSET=1",
                               "VEK_BIN_DIR=" + bin.path(), "VEK_SOURCE_DIR=" + kTestsDir + "/..", "/bin/bash", "-c",
                               "source \"$0\" && server_unavailable 'no private PostgreSQL server: initdb is missing'",
                               kTestsDir + "/e2e/lib.sh"});
    ASSERT_TRUE(run.finished);
    if (c.fails) {
      EXPECT_EQ(run.code, 1);
      EXPECT_NE(run.err.find("FAIL: no private PostgreSQL server: initdb is missing"), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.code, 77);
      // The skip line must be the whole standard output, while the failure text is only searched
      // for within standard error.
      EXPECT_EQ(run.out, "SKIPPED: no private PostgreSQL server: initdb is missing\n");
    }
  }
}

}  // namespace
}  // namespace vek
