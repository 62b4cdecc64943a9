// StartChildProgram: starts a program as a child process of the agent. Everything the
// child needs (the argument vector, the environment, its error line) is built by the
// caller before the fork, so the child, a copy of a threaded process, only moves
// descriptors, replaces itself with the program and, when that fails, writes its
// error line and exits with status 1: nothing that could take a lock another thread
// held at the fork. The caller keeps its vectors and frees them.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Make the child's descriptor `to` a copy of the parent's `from` (dup2 in the child).
struct ChildRedirect {
  int from;
  int to;
};

// The child's exit status when the program could not be started.
constexpr int cChildExecFailedStatus = 1;

// Forks; the child applies the redirects in order, then runs argv[0] with argv, found
// along PATH (execvp) and with the agent's environment when environment is null, or
// by its path with exactly that environment (execve) otherwise. When the program does
// not start, the child writes errorLine (when not null) to its standard error and
// exits with cChildExecFailedStatus. The child's id, or -1 when no child was made
// (errno tells why). With an environment, program (when not null) is the file run,
// so that argv[0] can be the name the program is to see.
pid_t StartChildProgram(char* const argv[], char* const environment[], const char* errorLine,
                        const ChildRedirect* redirects = nullptr, size_t redirectCount = 0,
                        const char* program = nullptr);
