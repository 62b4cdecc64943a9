/*
 * Closes descriptors, streams and folders with errno saved around each call, and hands a
 * descriptor over to a DIR through Release.
 */
#include "Platform/Universe/Basics/UniqueHandles.h"

#include <cerrno>

#include "Platform/Universe/Basics/RetrySystemCalls.h"

int UniqueFd::Release() {
  int kept = fd;
  fd = -1;
  return kept;
}

void UniqueFd::Reset(int next) {
  // Resetting to the descriptor already held must not close it, as it stays in use.
  if (fd != -1 && fd != next) {
    int error = errno;
    RETRY_close(fd);
    errno = error;
  }
  fd = next;
}

void FileCloser::operator()(FILE* file) const {
  int error = errno;
  std::fclose(file);
  errno = error;
}

void DirCloser::operator()(DIR* dir) const {
  int error = errno;
  ::closedir(dir);
  errno = error;
}

UniqueDir AdoptFolder(UniqueFd& folder) {
  UniqueDir dir(::fdopendir(folder.Get()));
  if (dir) folder.Release();
  return dir;
}
