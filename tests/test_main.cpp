// The main of every test program: the test environment first, then the
// tests. A run in which a case was skipped and none failed exits 77, which
// CMake's SKIP_RETURN_CODE makes ctest show as "Skipped": a program that left
// cases out is never reported as passed. The cases and their reasons are in
// the program's XML results (GTEST_OUTPUT).
#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {
constexpr int kSomeCasesSkipped = 77;
}

int main(int argc, char** argv) {
  vek::installTestEnv();
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  if (failed != 0) return failed;
  return ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? kSomeCasesSkipped : 0;
}
