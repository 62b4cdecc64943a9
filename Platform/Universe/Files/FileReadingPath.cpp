/*
 * Opens, measures and closes one read-only descriptor, with fd at -1 whenever none is held.
 */
#include "Platform/Universe/Files/FileReadingPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"

FileReadingPath::FileReadingPath(const FileLocation& location) { FileReadingPath::OpenExisting(location); }

FileReadingPath::~FileReadingPath() {
  // Calls the system directly because Close can throw, and an exception leaving a destructor ends
  // the process.
  if (fd != -1) ::close(fd);
}

void FileReadingPath::OpenExisting(const FileLocation& location) {
  // The old file goes first, so a failed open leaves the object closed, not on the old file.
  Close();
  int result = ::open(location.FullPathName(), O_RDONLY | O_CLOEXEC);
  if (result == -1) FileErrors::ThrowReadingPathError(errno);
  fd = result;
}

void FileReadingPath::Close() {
  if (fd == -1) return;
  // Linux frees the descriptor even when close fails, so it is forgotten either way.
  int result = ::close(fd);
  // Saved at once, before another call can overwrite errno.
  int error = errno;
  fd = -1;
  if (result == -1 && error != EINTR) FileErrors::ThrowReadingPathError(error);
}

uint64_t FileReadingPath::Length() const {
  if (fd == -1) throw FileNotOpenError();
  struct stat status;
  if (::fstat(fd, &status) != 0) FileErrors::ThrowReadingPathError(errno);
  return static_cast<uint64_t>(status.st_size);
}
