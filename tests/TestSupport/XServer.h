// A private X server for one test: Xvfb on a display number it picks itself, accepting
// only clients that present the cookie of its own authority file. Stopped by its pid.
#pragma once

#include "tests/TestSupport/ChildProcess.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

class XServer {
public:
  static constexpr int cScreenWidth = 800;   // pixels
  static constexpr int cScreenHeight = 600;  // pixels

  // Starts the server with its files in folder; Started() tells whether it came up.
  explicit XServer(const std::string& folder);
  ~XServer();

  bool Started() const { return !display.empty(); }
  const std::string& Failure() const { return failure; }

  const std::string& Display() const { return display; }  // ":N.0"
  const std::string& AuthorityFile() const { return authorityFile; }

  // Exactly the environment the agent gives the prompt program, plus the sanitizers'.
  std::vector<std::string> PromptEnvironment() const;
  // The test's environment pointed at this server, for the X tools.
  std::vector<std::string> ToolEnvironment() const;

private:
  std::unique_ptr<ChildProcess> server;
  std::string display, authorityFile, failure;
};

// Skips the test when the server did not start, or fails it in CI, where the X tests
// must always run.
#define REQUIRE_X_SERVER(server)                                         \
  do {                                                                   \
    if (!(server).Started()) {                                           \
      const char* ci = getenv("CI");                                     \
      if (ci && std::string(ci) == "true") FAIL() << (server).Failure(); \
      GTEST_SKIP() << (server).Failure();                                \
    }                                                                    \
  } while (0)
