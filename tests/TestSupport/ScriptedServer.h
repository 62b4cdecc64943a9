// A scripted Python peer of the agent's tests (one built on loopback_server.py that takes
// its log folder as its one argument) as a child on 127.0.0.1: its port, its control file
// and its request log. It ends when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/SpawnedChild.h"
#include "tests/TestSupport/WholeFiles.h"

namespace test_support {

class ScriptedServer {
public:
  // script: the peer's path below the source tree; address: the loopback address it
  // serves on.
  explicit ScriptedServer(const std::string& script, const std::string& address = "127.0.0.1")
      : address(address), child({VYR_PYTHON, std::string(VYR_SOURCE_DIR) + "/" + script, logs, address}, true) {
    port = child.Started() ? std::atoi(child.ReadLine().c_str()) : 0;
    if (port <= 0) ADD_FAILURE() << script << " did not start";
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int Port() const { return port; }
  std::string Authority() const { return address + ":" + std::to_string(port); }
  // Replaces the control file at once, so a request never reads half of it.
  void Control(const std::string& json) const {
    const std::string staged = logs + "/control.json.part";
    ASSERT_TRUE(WriteWholeFile(staged, json));
    ASSERT_EQ(std::rename(staged.c_str(), (logs + "/control.json").c_str()), 0);
  }
  // The request line of every request so far, in arrival order.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(logs + "/requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The whole head of request n, counting from 1.
  std::string RequestHead(size_t n) const { return ReadWholeFile(logs + "/" + std::to_string(n) + ".req"); }
  // Another file the peer writes into its log folder.
  std::string LogFile(const std::string& name) const { return ReadWholeFile(logs + "/" + name); }

private:
  const std::string address;
  const ScratchFolder scratch;
  const std::string logs = scratch.Root();
  SpawnedChild child;
  int port = 0;
};

}  // namespace test_support
