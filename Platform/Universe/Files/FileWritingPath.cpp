/*
 * Opens, replaces, syncs and resizes a single read-write descriptor, with -1 standing for none.
 * The tagged constructors call the matching open methods, and these differ only in the flags they
 * hand to Open. Flush and SetLength need an open descriptor and throw FileNotOpenError otherwise.
 */
#include "Platform/Universe/Files/FileWritingPath.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"

FileWritingPath::FileWritingPath(const FileLocation& location, OpenExistingFile) { OpenExisting(location); }

FileWritingPath::FileWritingPath(const FileLocation& location, OpenNewFile, FileType type) { OpenNew(location, type); }

FileWritingPath::FileWritingPath(const FileLocation& location, OpenExistingFileOrNewFile, FileType type) {
  OpenExistingOrNew(location, type);
}

FileWritingPath::FileWritingPath(const FileLocation& location, OpenNewFileOrAsNewFile, FileType type) {
  OpenNewOrAsNew(location, type);
}

void FileWritingPath::Open(const FileLocation& location, int flags) {
  if (fd != -1) {
    // The old descriptor goes whatever close says; a new file is what was asked for.
    ::close(fd);
    // Cleared before the open below, so that a failing open leaves the object closed instead of
    // holding a stale number.
    fd = -1;
  }
  int result = ::open(location.FullPathName(), flags | O_RDWR | O_CLOEXEC, cNewFileMode);
  if (result == -1) FileErrors::ThrowWritingPathError(errno);
  fd = result;
}

void FileWritingPath::AdoptDescriptor(int descriptor) {
  if (fd != -1) ::close(fd);
  fd = descriptor;
}

void FileWritingPath::OpenExisting(const FileLocation& location) { Open(location, 0); }

// O_EXCL makes the open fail when the name exists, so the check and the creation are one step.
void FileWritingPath::OpenNew(const FileLocation& location, FileType) { Open(location, O_CREAT | O_EXCL); }

void FileWritingPath::OpenExistingOrNew(const FileLocation& location, FileType) { Open(location, O_CREAT); }

void FileWritingPath::OpenNewOrAsNew(const FileLocation& location, FileType) { Open(location, O_CREAT | O_TRUNC); }

void FileWritingPath::Flush() const {
  if (fd == -1) throw FileNotOpenError();
  if (::fsync(fd) == -1) FileErrors::ThrowWritingPathError(errno);
}

void FileWritingPath::SetLength(uint64_t length) {
  if (fd == -1) throw FileNotOpenError();
  // Growing writes one zero at the last byte: from 10 to 100 it writes offset 99, and the gap
  // before it reads as zeros. Length 0 never gets here, so length - 1 cannot wrap.
  if (length > Length()) {
    const unsigned char zero = 0;
    for (;;) {
      ssize_t written = ::pwrite(fd, &zero, 1, static_cast<off_t>(length - 1));
      if (written == 1) break;
      // A write that makes no progress would be retried for ever.
      if (written == 0) FileErrors::ThrowWritingPathError(EIO);
      if (written == -1 && errno != EINTR) FileErrors::ThrowWritingPathError(errno);
    }
  } else if (::ftruncate(fd, static_cast<off_t>(length)) == -1) {
    FileErrors::ThrowWritingPathError(errno);
  }
}
