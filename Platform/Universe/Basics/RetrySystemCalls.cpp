#include "Platform/Universe/Basics/RetrySystemCalls.h"

#include <cerrno>
#include <unistd.h>

int RETRY_open(const char* path, int flags) {
  int result;
  do result = ::open(path, flags);
  while (result == -1 && errno == EINTR);
  return result;
}

int RETRY_open3(const char* path, int flags, mode_t mode) {
  int result;
  do result = ::open(path, flags, mode);
  while (result == -1 && errno == EINTR);
  return result;
}

// Linux releases the descriptor even when close reports EINTR, so a repeat could close
// a descriptor that another thread has just been given; EINTR counts as closed.
int RETRY_close(int fd) {
  int result = ::close(fd);
  if (result == -1 && errno == EINTR) return 0;
  return result;
}

int RETRY_fcntl(int fd, int command, struct flock* lock) {
  int result;
  do result = ::fcntl(fd, command, lock);
  while (result == -1 && errno == EINTR);
  return result;
}

bool WriteAll(int fd, const void* bytes, size_t length) {
  const char* next = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t written = ::write(fd, next, length);
    if (written == -1 && errno == EINTR) continue;
    if (written == -1) return false;
    // A write of nothing would be repeated for ever.
    if (written == 0) {
      errno = EIO;
      return false;
    }
    next += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}
