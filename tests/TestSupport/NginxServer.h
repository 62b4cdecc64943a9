// nginx as a test's own HTTP server on 127.0.0.1 (tests/TestSupport/nginx_peer.py): its
// own configuration, logs and free port in a scratch folder, serving the test's document
// root. It runs as one process of the test's user and ends when the object goes, or with
// the test process, since the peer watches its standard input.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/SpawnedChild.h"
#include "tests/TestSupport/WholeFiles.h"

namespace test_support {

class NginxServer {
public:
  static constexpr int cDefaultLifetimeSeconds = 300;  // the peer ends by itself after this
  static constexpr int cLogWaitSeconds = 60;           // the longest wait for log entries

  // Serves the files below root (the test writes them there; they need not exist yet).
  explicit NginxServer(const std::string& root, int lifetimeSeconds = cDefaultLifetimeSeconds)
      : child({VYR_PYTHON, std::string(VYR_SOURCE_DIR) + "/tests/TestSupport/nginx_peer.py", work, root,
               std::to_string(lifetimeSeconds)},
              true) {
    port = child.Started() ? std::atoi(child.ReadLine().c_str()) : 0;
    if (port <= 0) ADD_FAILURE() << "nginx did not start: " << ReadWholeFile(work + "/error.log");
  }
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  int Port() const { return port; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string URL(const std::string& path) const { return Base() + path; }
  // One entry a request so far: "request line|Range value or -|status|body bytes sent".
  // nginx writes an entry once its answer is done.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(work + "/access.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Requests() once it has at least n entries, waiting as long as a loaded machine may need.
  std::vector<std::string> WaitForRequests(size_t n) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(cLogWaitSeconds);
    std::vector<std::string> lines = Requests();
    while (lines.size() < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lines = Requests();
    }
    return lines;
  }
  std::string ErrorLog() const { return ReadWholeFile(work + "/error.log"); }

private:
  const ScratchFolder scratch;
  const std::string work = scratch.Root() + "/nginx";
  SpawnedChild child;
  int port = 0;
};

}  // namespace test_support
