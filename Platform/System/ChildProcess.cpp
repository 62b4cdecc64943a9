#include "Platform/System/ChildProcess.h"

#include <cstring>
#include <unistd.h>

pid_t StartChildProgram(char* const argv[], char* const environment[], const char* errorLine,
                        const ChildRedirect* redirects, size_t redirectCount) {
  const size_t errorLength = errorLine != nullptr ? std::strlen(errorLine) : 0;
  const pid_t child = fork();
  if (child != 0) return child;
  // The child: async-signal-safe calls only.
  for (size_t i = 0; i < redirectCount; ++i)
    if (redirects[i].from != redirects[i].to && dup2(redirects[i].from, redirects[i].to) < 0)
      _exit(cChildExecFailedStatus);
  if (environment == nullptr)
    execvp(argv[0], argv);
  else
    execve(argv[0], argv, environment);
  if (errorLength != 0) {
    ssize_t written = write(STDERR_FILENO, errorLine, errorLength);
    (void)written;
  }
  _exit(cChildExecFailedStatus);
}
