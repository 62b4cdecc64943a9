// For tests that run the real agent program: a spawned agent ended by its pid, and what
// it leaves behind on a root of its own (the debug trace's events, the client log's
// entries), read with the standard library.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"

extern char** environ;

namespace test_support {

// Generous, for loaded machines: the agent starts, answers and stops in well under a
// second.
constexpr std::chrono::milliseconds cAgentDeadline = std::chrono::seconds(30);

// The environment of the test with these "NAME=value" variables replacing its own or
// added.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& variables) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const std::string& v : variables) replaced = replaced || v.compare(0, name.size(), name) == 0;
    if (!replaced) environment.push_back(text);
  }
  environment.insert(environment.end(), variables.begin(), variables.end());
  return environment;
}

// A program the test spawned (the agent, or a wrapper that runs it), with the test's
// environment and the added variables, its input from /dev/null and its output and
// errors in files. Spawned, not forked, so that it suits test programs that run threads;
// killed by its pid when it outlives the object.
class SpawnedAgent {
public:
  SpawnedAgent(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& addedEnvironment, const std::string& outputFile,
               const std::string& errorFile)
      : errorFile(errorFile) {
    std::vector<std::string> argv = {program}, variables = EnvironmentWith(addedEnvironment);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers, environmentPointers;
    for (std::string& text : argv) argvPointers.push_back(text.data());
    for (std::string& text : variables) environmentPointers.push_back(text.data());
    argvPointers.push_back(nullptr);
    environmentPointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid, argvPointers[0], &actions, nullptr, argvPointers.data(), environmentPointers.data()) != 0)
      pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~SpawnedAgent() {
    if (Running()) {
      kill(pid, SIGKILL);
      Wait(cAgentDeadline);
    }
  }
  SpawnedAgent(const SpawnedAgent&) = delete;
  SpawnedAgent& operator=(const SpawnedAgent&) = delete;

  pid_t Pid() const { return pid; }
  // Until a Wait has seen it end.
  bool Running() const { return pid > 0 && !reaped; }
  void Signal(int signal) const {
    if (Running()) kill(pid, signal);
  }
  // Whether it ended within the timeout (looked at once at least); its status is then in
  // ExitStatus.
  bool Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        reaped = true;
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return reaped;
  }
  // Its exit status, 128 + the signal when one ended it; -1 until it ended.
  int ExitStatus() const { return exitStatus; }
  std::string Errors() const { return ReadWholeFile(errorFile); }

private:
  pid_t pid = -1;
  bool reaped = false;
  int exitStatus = -1;
  std::string errorFile;
};

// The event texts of a debug trace file, without their times.
inline std::vector<std::string> TraceTexts(const std::string& traceFile) {
  std::vector<std::string> texts;
  for (const std::string& line : peer_process::SplitLines(ReadWholeFile(traceFile))) {
    const size_t colon = line.find(": ", 26);
    if (colon != std::string::npos) texts.push_back(line.substr(colon + 2));
  }
  return texts;
}

// Whether the debug trace file has the event text.
inline bool Traced(const std::string& traceFile, const std::string& text) {
  const std::vector<std::string> texts = TraceTexts(traceFile);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The entries of the client log files of a storage root, the files in name order (by
// date), each without its leading spaces and CR.
inline std::vector<std::string> LogEntries(const std::string& storageRoot) {
  std::vector<std::string> files, entries;
  std::error_code ignored;
  for (const auto& file : std::filesystem::directory_iterator(storageRoot + "/__VYRData/__Global/Logs", ignored))
    if (file.path().extension() == ".log") files.push_back(file.path().string());
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    for (std::string line : peer_process::SplitLines(ReadWholeFile(file))) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("   ", 0) == 0) entries.push_back(line.substr(3));
    }
  }
  return entries;
}

// Whether the condition holds within the timeout; it is asked once more at the end.
template <typename Condition>
bool Await(Condition condition, std::chrono::milliseconds timeout = cAgentDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace test_support
