// Child programs as the agent starts them: the argument vector and environment handed
// over exactly, the descriptors moved, and a program that does not start reported by
// the child's error line and exit status. /usr/bin/env and the shell judge what arrived.
#include "Platform/System/ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// Runs the program with its output (and error, when asked) into a pipe; the text and
// the exit status.
struct Ran {
  std::string output;
  int status = -1;
};

Ran RunCollecting(char* const argv[], char* const environment[], const char* errorLine, bool errorToo) {
  Ran ran;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return ran;
  const ChildRedirect redirects[] = {{pipeEnds[1], STDOUT_FILENO}, {pipeEnds[1], STDERR_FILENO}};
  const pid_t child = StartChildProgram(argv, environment, errorLine, redirects, errorToo ? 2 : 1);
  close(pipeEnds[1]);
  if (child < 0) {
    close(pipeEnds[0]);
    return ran;
  }
  char chunk[256];
  for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
    ran.output.append(chunk, static_cast<size_t>(got));
  close(pipeEnds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  return ran;
}

TEST(ChildProcessTest, TheProgramGetsExactlyItsArgumentsAndEnvironment) {
  char env[] = "/usr/bin/env";
  char display[] = "DISPLAY=:0.0";
  char authority[] = "XAUTHORITY=/home/u/.Xauthority";
  char* argv[] = {env, nullptr};
  char* environment[] = {display, authority, nullptr};
  Ran ran = RunCollecting(argv, environment, nullptr, false);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.output, "DISPLAY=:0.0\nXAUTHORITY=/home/u/.Xauthority\n");

  char sh[] = "sh";
  char dashC[] = "-c";
  char script[] = "printf '%s|' \"$@\"";
  char zero[] = "zero";
  char spaced[] = "a b";
  char empty[] = "";
  char* shellArgv[] = {sh, dashC, script, zero, spaced, empty, nullptr};
  ran = RunCollecting(shellArgv, nullptr, nullptr, false);  // found along PATH
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.output, "a b||");
}

TEST(ChildProcessTest, AProgramThatDoesNotStartGivesTheErrorLineAndStatusOne) {
  char missing[] = "/nonexistent/program";
  char* argv[] = {missing, nullptr};
  char* environment[] = {nullptr};
  for (char* const* env : {static_cast<char* const*>(nullptr), static_cast<char* const*>(environment)}) {
    SCOPED_TRACE(env ? "own environment" : "the agent's");
    Ran ran = RunCollecting(argv, env, "could not start it\n", true);
    EXPECT_EQ(ran.status, cChildExecFailedStatus);
    EXPECT_EQ(ran.output, "could not start it\n");
  }
}

}  // namespace
