// Tests that need what only some machines give (root, raw sockets, network namespaces)
// skip, saying why, where it is missing; under CI (CI=true), which must run them all,
// they fail instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace test_support {

inline bool RunsInCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace test_support

// Ends the test unless `condition` holds: skipped with the reason, or failed under CI.
#define VYR_REQUIRE_OR_SKIP(condition, reason)                          \
  do {                                                                  \
    if (!(condition)) {                                                 \
      if (test_support::RunsInCI()) FAIL() << (reason) << " (CI=true)"; \
      GTEST_SKIP() << (reason);                                         \
    }                                                                   \
  } while (false)
