// A test's child process (a Python peer, a publisher) started with posix_spawn, so a
// test process that already runs threads may start it; ended by its own id when the
// object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

// A child started with posix_spawn: its standard input and output are pipes to us (with
// `input` false, standard input is /dev/null), its errors go to errorFile when given.
class SpawnedChild {
public:
  SpawnedChild(const std::vector<std::string>& arguments, bool input, const std::string& errorFile = "") {
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
    if ((input && pipe2(toChild, O_CLOEXEC) != 0) || pipe2(fromChild, O_CLOEXEC) != 0) {
      CloseBoth(toChild);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input)
      posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    else
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    if (!errorFile.empty())
      posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (input) close(toChild[0]);
    close(fromChild[1]);
    this->input = toChild[1];
    output = fromChild[0];
  }
  // Ends the child by the id it was started with, if it still runs.
  ~SpawnedChild() {
    CloseInput();
    if (output >= 0) close(output);
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  SpawnedChild(const SpawnedChild&) = delete;
  SpawnedChild& operator=(const SpawnedChild&) = delete;

  bool Started() const { return pid > 0; }
  void CloseInput() {
    if (input >= 0) close(input);
    input = -1;
  }
  // The child's output up to its first line feed (not included), or to its end.
  std::string ReadLine() {
    std::string line;
    char c;
    for (ssize_t got; (got = read(output, &c, 1)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 || c == '\n') break;
      line += c;
    }
    return line;
  }
  // All of the child's output, then its wait status.
  int Finish(std::string& all) {
    char chunk[4096];
    for (ssize_t got; (got = read(output, chunk, sizeof chunk)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      all.append(chunk, static_cast<size_t>(got));
    }
    int status = -1;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return status;
  }

private:
  static void CloseBoth(int fds[2]) {
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) close(fds[i]);
  }

  pid_t pid = -1;
  int input = -1;
  int output = -1;
};

}  // namespace test_support
