#include "Platform/System/ChildProcess.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

pid_t StartChildProgram(char* const argv[], char* const environment[], const char* errorLine,
                        const ChildRedirect* redirects, size_t redirectCount, const char* program) {
  const size_t errorLength = errorLine != nullptr ? std::strlen(errorLine) : 0;
  sigset_t unblocked;
  sigemptyset(&unblocked);
  const pid_t child = fork();
  if (child != 0) return child;
  // The child: async-signal-safe calls only.
  for (size_t i = 0; i < redirectCount; ++i)
    if (redirects[i].from != redirects[i].to && dup2(redirects[i].from, redirects[i].to) < 0)
      _exit(cChildExecFailedStatus);
  // Worker threads block the signals the main thread handles; the program must not
  // start with them blocked.
  sigprocmask(SIG_SETMASK, &unblocked, nullptr);
  if (environment == nullptr)
    execvp(argv[0], argv);
  else
    execve(program != nullptr ? program : argv[0], argv, environment);
  if (errorLength != 0) {
    ssize_t written = write(STDERR_FILENO, errorLine, errorLength);
    (void)written;
  }
  _exit(cChildExecFailedStatus);
}
