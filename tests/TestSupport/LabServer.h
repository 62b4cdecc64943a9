// The lab server (demo/lab_server.py) as a test's peer on 127.0.0.1, with what its upload
// program (demo/upload_receiver.py) received: one line a chunk, with its arrival time.
// The lab ends by its pid when the object goes, or by itself after its lifetime.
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

// One chunk as the upload program logged it.
struct LabUpload {
  double arrival = 0;  // seconds on the lab's monotonic clock
  std::string name;
  long long first = 0, last = 0, total = 0, received = 0;
  std::string answer;  // the result header's value, "-" for none

  std::string Range() const { return std::to_string(first) + "," + std::to_string(last) + "," + std::to_string(total); }
};

class LabServer {
public:
  static constexpr const char* cLifetimeSeconds = "600";

  LabServer()
      : child({VYR_PYTHON, std::string(VYR_SOURCE_DIR) + "/demo/lab_server.py", scratch / "root", logs, "--lifetime",
               cLifetimeSeconds},
              false, scratch / "lab.errors") {
    port = child.Started() ? std::atoi(child.ReadLine().c_str()) : 0;
    if (port <= 0) ADD_FAILURE() << "lab_server.py did not start: " << ReadWholeFile(scratch / "lab.errors");
  }
  LabServer(const LabServer&) = delete;
  LabServer& operator=(const LabServer&) = delete;

  int Port() const { return port; }
  std::string Base(const std::string& address = "127.0.0.1") const {
    return "http://" + address + ":" + std::to_string(port);
  }
  // Replaces control.json at once, so a request never reads half of it.
  void Control(const std::string& json) const {
    const std::string staged = logs + "/control.json.part";
    ASSERT_TRUE(WriteWholeFile(staged, json));
    ASSERT_EQ(std::rename(staged.c_str(), (logs + "/control.json").c_str()), 0);
  }
  // Every chunk logged so far, in arrival order.
  std::vector<LabUpload> Uploads() const {
    std::vector<LabUpload> chunks;
    std::istringstream in(ReadWholeFile(logs + "/uploads.log"));
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      LabUpload chunk;
      std::string first;
      words >> chunk.arrival >> chunk.name >> first;
      if (first == "complete" || first == "bad-request") continue;
      chunk.first = std::atoll(first.c_str());
      words >> chunk.last >> chunk.total >> chunk.received >> chunk.answer;
      chunks.push_back(chunk);
    }
    return chunks;
  }
  // The verdict of the lab's SHA-1 check of a finished file ("ok", "mismatch",
  // "unchecked"), or "" when it has not finished.
  std::string Completion(const std::string& name) const {
    std::istringstream in(ReadWholeFile(logs + "/uploads.log"));
    std::string verdict;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string arrival, logged, what, sha1, result;
      words >> arrival >> logged >> what >> sha1 >> result;
      if (logged == name && what == "complete") verdict = result;
    }
    return verdict;
  }
  // The request line of every request so far, each after the address it came to.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(logs + "/requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string RequestHead(size_t n) const { return ReadWholeFile(logs + "/" + std::to_string(n) + ".req"); }
  // Where the upload program keeps what it received of a name.
  std::string StoredFile(const std::string& name) const { return logs + "/uploads/" + name; }

private:
  const ScratchFolder scratch;
  const std::string logs = scratch / "log";
  SpawnedChild child;
  int port = 0;
};

}  // namespace test_support
