// The main of every test program: the test environment first, then the tests.
#include <gtest/gtest.h>

#include "support/test_env.h"

int main(int argc, char** argv) {
  vek::installTestEnv();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
