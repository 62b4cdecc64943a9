// A program run by a test: started with an argument vector and an exact environment,
// fed its standard input at once, its output collected until a deadline, and killed by
// its pid when it outlives the test.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class ChildProcess {
public:
  struct Options {
    std::vector<std::string> argv;         // argv[0] is the program name the child sees
    std::string path;                      // the file to run; argv[0] when empty
    std::vector<std::string> environment;  // exactly the child's environment
    rlim_t addressSpaceLimit = 0;          // bytes; 0 leaves the limit alone
    std::string errorFile;                 // standard error goes here when given, else to a pipe
  };

  explicit ChildProcess(const Options& options);  // throws std::runtime_error
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid; }

  // Writes all of input (it must fit the pipe) and closes the child's standard input.
  void Send(const std::string& input);

  // Collects standard output (and error) until both end or timeout passes; true when
  // they ended.
  bool ReadUntilEnd(std::chrono::milliseconds timeout);
  // Collects output until it holds a line feed or ends; true when it did in time.
  bool ReadLine(std::chrono::milliseconds timeout);

  // Waits for the child to exit; kills it when timeout passes. True when it exited alone.
  bool Wait(std::chrono::milliseconds timeout);
  bool Running() const { return pid > 0 && !reaped; }

  const std::string& Output() const { return output; }
  const std::string& Errors() const { return errors; }
  // The exit status, or -1 when the child was killed by a signal or not yet reaped.
  int ExitStatus() const { return exitStatus; }
  // Seconds from the start to the first line feed on standard output; -1 when none came.
  double SecondsToFirstLine() const { return firstLineSeconds; }

private:
  bool Collect(std::chrono::milliseconds timeout, bool stopAtLine);
  void Kill();

  pid_t pid = -1;
  bool reaped = false;
  int inputFd = -1, outputFd = -1, errorFd = -1;
  std::string output, errors;
  int exitStatus = -1;
  double firstLineSeconds = -1;
  std::chrono::steady_clock::time_point started;
};

// In a sanitized build, the sanitizers' variables of the test's own environment, so the
// sanitized child runs with the same options; otherwise nothing.
std::vector<std::string> SanitizerEnvironment();

// The test's own environment with the given variables replaced or added.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

// The full path of a program found on PATH, or "" when there is none.
std::string FindProgram(const std::string& name);

struct CommandResult {
  bool finished = false;  // exited within the timeout
  int status = -1;
  std::string output, errors;
};

// Runs a command to its end, killing it when timeout passes.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         std::chrono::milliseconds timeout, const std::string& input = "");
