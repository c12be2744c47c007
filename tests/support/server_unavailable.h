// What a test does when the private server it needs (PostgreSQL, cupsd)
// cannot start here: it is skipped with the reason, or, when CI is set, it
// fails with it, so that a machine meant to run everything never passes
// what it did not run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace vek {

// Whether CI is set (to anything but "", "0" or "false").
inline bool serverMustStart() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string_view(ci) != "0" && std::string_view(ci) != "false";
}

}  // namespace vek

// Ends the current test (in its body or its SetUp) for want of a server.
#define VEK_SERVER_UNAVAILABLE(reason)                                        \
  do {                                                                        \
    if (::vek::serverMustStart()) {                                           \
      FAIL() << (reason) << " (CI is set, so a server that cannot start fails the test)"; \
    } else {                                                                  \
      GTEST_SKIP() << (reason);                                               \
    }                                                                         \
  } while (0)
