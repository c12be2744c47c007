// The main of the test programs and the list of skipped cases that ends
// tools/check: a program that skipped a case exits 77, which ctest shows as
// "Skipped", never "Passed"; the list names every skipped case with its
// reason, a case inside a program that passed as well.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace vek {
namespace {

const std::string kTopDir = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();

// Run only by the tests below, in a process of their own.
TEST(OnPurpose, DISABLED_Skips) { GTEST_SKIP() << "PostgreSQL: initdb is not installed"; }
TEST(OnPurpose, DISABLED_Passes) {}
TEST(OnPurpose, DISABLED_Fails) { FAIL() << "on purpose"; }

// Runs this program's cases of `filter`, its XML results into `xml` (none
// when empty).
ChildRun runOnPurpose(const std::string& filter, const std::string& xml = "") {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  return runProgram({"/usr/bin/env", "-u", "GTEST_OUTPUT", xml.empty() ? "VEK_NO_XML=1" : "GTEST_OUTPUT=xml:" + xml,
                     self, "--gtest_also_run_disabled_tests", "--gtest_filter=" + filter});
}

TEST(TestMain, AProgramThatSkippedACaseExits77AndAFailureStillWins) {
  const struct {
    const char* filter;
    int code;
  } cases[] = {
      {"OnPurpose.DISABLED_Passes", 0},
      {"OnPurpose.DISABLED_Skips", 77},
      {"OnPurpose.DISABLED_Passes:OnPurpose.DISABLED_Skips", 77},
      {"OnPurpose.DISABLED_Skips:OnPurpose.DISABLED_Fails", 1},
  };
  for (const auto& c : cases) {
    ChildRun run = runOnPurpose(c.filter);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.code, c.code) << c.filter;
  }
}

// ctest's JUnit file as ctest 3.2x writes it: a GoogleTest program that
// passed, an end-to-end script skipped by its exit code and one that passed.
constexpr const char* kCtestJunit = R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="vek" tests="3" failures="0" disabled="0" skipped="1" hostname="" time="1" timestamp="">
	<testcase name="data_tests" classname="data_tests" time="1" status="run">
		<system-out>[==========] 2 tests from 1 test suite ran.</system-out>
	</testcase>
	<testcase name="e2e_two_workstations_test" classname="e2e_two_workstations_test" time="0.1" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>SKIPPED: no private PostgreSQL server: initdb is not installed
</system-out>
	</testcase>
	<testcase name="e2e_main_menu_test" classname="e2e_main_menu_test" time="0.5" status="run">
		<system-out></system-out>
	</testcase>
</testsuite>
)";

ChildRun listSkipped(const std::string& results) {
  return runProgram({"/usr/bin/env", "python3", kTopDir + "/tools/skipped-cases", results});
}

TEST(SkippedCases, EverySkippedCaseIsListedWithItsReasonAPassingProgramsToo) {
  TempDir results;
  std::ofstream(results.file("ctest.xml")) << kCtestJunit;
  ASSERT_TRUE(runOnPurpose("OnPurpose.DISABLED_Passes:OnPurpose.DISABLED_Skips", results.file("data_tests.xml")).finished);
  ChildRun run = listSkipped(results.path());
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out,
            "2 test cases were skipped:\n"
            "  skipped: data_tests OnPurpose.DISABLED_Skips: PostgreSQL: initdb is not installed\n"
            "  skipped: e2e_two_workstations_test: no private PostgreSQL server: initdb is not installed\n");

  ASSERT_TRUE(runOnPurpose("OnPurpose.DISABLED_Passes", results.file("data_tests.xml")).finished);
  std::ofstream(results.file("ctest.xml")) << R"(<testsuite><testcase name="data_tests" status="run"/></testsuite>)";
  EXPECT_EQ(listSkipped(results.path()).out, "No test case was skipped.\n");
}

TEST(SkippedCases, ResultsThatCannotBeReadFailTheList) {
  TempDir results;
  ChildRun run = listSkipped(results.path());
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("cannot read the test results"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace vek
