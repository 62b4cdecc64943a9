/*
 * Runs a program as a child with pipes on its standard streams, plus helpers that build its
 * environment and find it on PATH. The constructor forks and execs, Send feeds the input, Collect
 * gathers output and errors for both ReadLine and ReadUntilEnd, and Wait reaps. RunCommand shows
 * the order to use: send, read to the end, then wait, because Wait itself drains no pipe and a
 * child blocked on a full one would not exit.
 */
#include "tests/TestSupport/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

constexpr size_t cPipeCapacity = 65536;  // bytes a pipe holds without a reader on Linux

// A child that exits before reading all its input must not take the test down with it.
const bool ignoreBrokenPipes = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

// The pointers refer into the given strings, so the vector must outlive them and stay unchanged
// until execve. The closing null is what execve needs to find the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

using Clock = std::chrono::steady_clock;

}  // namespace

ChildProcess::ChildProcess(const Options& options) {
  (void)ignoreBrokenPipes;
  // A negative err[0] later means that standard error goes to a file and there is no pipe to read.
  int in[2], out[2], err[2] = {-1, -1};
  // Close-on-exec keeps the child from holding the write end of its own input, which would hide
  // the end of input from it. The copies dup2 makes on 0, 1 and 2 don't inherit the flag and stay
  // open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int errorTarget = -1;
  if (!options.errorFile.empty()) {
    errorTarget = open(options.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (errorTarget < 0) throw std::runtime_error("cannot open " + options.errorFile);
  } else {
    if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    errorTarget = err[1];
  }
  std::vector<std::string> argv = options.argv, environment = options.environment;
  std::string path = options.path.empty() ? argv.at(0) : options.path;
  // Built before the fork, so the child needn't allocate memory between fork and exec, where
  // another thread's lock could be held forever.
  std::vector<char*> argvPointers = Pointers(argv), environmentPointers = Pointers(environment);
  rlim_t limit = options.addressSpaceLimit;

  started = Clock::now();
  pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(errorTarget, STDERR_FILENO);
    // An ignored signal stays ignored across exec, so the child gets the default back.
    signal(SIGPIPE, SIG_DFL);
    if (limit) {
      struct rlimit rl = {limit, limit};
      setrlimit(RLIMIT_AS, &rl);
    }
    execve(path.c_str(), argvPointers.data(), environmentPointers.data());
    // Reached only when execve fails; the test then sees exit status 127, as from a shell.
    _exit(127);
  }
  // The parent must drop the child's ends: while it held out[1] itself, reading the output would
  // never reach its end.
  close(in[0]);
  close(out[1]);
  if (err[0] >= 0) {
    close(err[1]);
    errorFd = err[0];
  } else {
    close(errorTarget);
  }
  inputFd = in[1];
  outputFd = out[0];
}

ChildProcess::~ChildProcess() {
  CloseFd(inputFd);
  CloseFd(outputFd);
  CloseFd(errorFd);
  if (Running()) Kill();
}

// Leaves exitStatus at -1. The blocking waitpid reaps the child, and setting reaped keeps a pid
// the system may reuse from being signalled later.
void ChildProcess::Kill() {
  kill(pid, SIGKILL);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  reaped = true;
}

void ChildProcess::Send(const std::string& input) {
  // Input of up to 65536 bytes fits the empty pipe, so the writes finish even if the child reads
  // nothing.
  if (input.size() > cPipeCapacity) throw std::runtime_error("input larger than a pipe");
  size_t done = 0;
  while (done < input.size()) {
    ssize_t n = write(inputFd, input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child closed its input early
    done += static_cast<size_t>(n);
  }
  CloseFd(inputFd);
}

// Polls whichever pipes are still open. What was read stays in output and errors after a timeout,
// so a later call carries on from there.
bool ChildProcess::Collect(std::chrono::milliseconds timeout, bool stopAtLine) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (stopAtLine && output.find('\n') != std::string::npos) return true;
    if (outputFd < 0 && errorFd < 0) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[2];
    nfds_t count = 0;
    if (outputFd >= 0) fds[count++] = {outputFd, POLLIN, 0};
    if (errorFd >= 0) fds[count++] = {errorFd, POLLIN, 0};
    int ready = poll(fds, count, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that timed out goes round again, and the deadline check above ends the loop.
    if (ready <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      char chunk[4096];
      ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      bool isOutput = fds[i].fd == outputFd;
      if (n <= 0) {
        CloseFd(isOutput ? outputFd : errorFd);
        continue;
      }
      std::string& target = isOutput ? output : errors;
      target.append(chunk, static_cast<size_t>(n));
      // Only the first line feed sets the time, taken when it is read here, not when the child
      // wrote it.
      if (isOutput && firstLineSeconds < 0 && output.find('\n') != std::string::npos)
        firstLineSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    }
  }
}

bool ChildProcess::ReadUntilEnd(std::chrono::milliseconds timeout) { return Collect(timeout, false); }

bool ChildProcess::ReadLine(std::chrono::milliseconds timeout) { return Collect(timeout, true); }

bool ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (!Running()) return reaped;
  auto deadline = Clock::now() + timeout;
  for (;;) {
    int status;
    // Asked before the deadline is checked, so even a zero timeout notices a child that has
    // already ended.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      reaped = true;
      exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    if (Clock::now() >= deadline) {
      Kill();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::string> SanitizerEnvironment() {
  std::vector<std::string> variables;
#if defined(__SANITIZE_ADDRESS__)
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = getenv(name)) variables.push_back(std::string(name) + "=" + value);
  }
#endif
  return variables;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    // Comparing with the equals sign included keeps an override of PATHX from replacing PATH.
    for (const auto& o : overrides) replaced |= o.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) environment.push_back(text);
  }
  environment.insert(environment.end(), overrides.begin(), overrides.end());
  return environment;
}

std::string FindProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // For "/usr/bin:/bin", start goes 0, 9, 14 and passes the size of 13, ending the search.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         std::chrono::milliseconds timeout, const std::string& input) {
  CommandResult result;
  ChildProcess::Options options;
  options.argv = argv;
  options.path = argv.at(0).find('/') == std::string::npos ? FindProgram(argv[0]) : argv[0];
  if (options.path.empty()) {
    result.errors = argv[0] + " not found";
    return result;
  }
  options.environment = environment;
  ChildProcess child(options);
  child.Send(input);
  auto deadline = Clock::now() + timeout;
  child.ReadUntilEnd(timeout);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Reading and waiting share one timeout: if reading took 300 of 1000 ms, about 700 remain. At
  // least 1 ms is left for the exit.
  result.finished = child.Wait(std::max(left, std::chrono::milliseconds(1)));
  result.status = child.ExitStatus();
  result.output = child.Output();
  result.errors = child.Errors();
  return result;
}
