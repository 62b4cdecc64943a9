#include "Platform/Universe/Files/FileWriteLock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Platform/Universe/Basics/MilliSecondSleep.h"
#include "Platform/Universe/Basics/RetrySystemCalls.h"
#include "Platform/Universe/Files/FileErrors.h"

namespace {

struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

UniqueFd OpenLockFile(const FileLocation& path) {
  return UniqueFd(RETRY_open3(path.FullPathName(), O_RDWR | O_CREAT | O_CLOEXEC, FileWriteLock::cLockFileMode));
}

// Asks whether a lock of `type` over the whole file could be placed; true when some
// other process holds one that conflicts. The descriptor stays open.
bool WouldConflict(int fd, short type) {
  struct flock probe = WholeFile(type);
  if (RETRY_fcntl(fd, F_GETLK, &probe) == -1) FileErrors::ThrowLockError(errno);
  return probe.l_type != F_UNLCK;
}

bool ProbeLockFile(const FileLocation& path, short type) {
  UniqueFd fd = OpenLockFile(path);
  if (!fd) FileErrors::ThrowOpenError(errno);
  return WouldConflict(fd.Get(), type);
}

// The ".write" files this process has open for its locks, from just before a lock is
// asked for until it is released. POSIX drops all of a process's record locks on a
// file when the process closes any descriptor of that file, so a probe of one of these
// files asks through the lock's own descriptor instead of opening and closing another.
// The mutex keeps a descriptor listed here open while a probe uses it, and a probe's
// open and close from overlapping a lock being taken in another thread.
struct LockFileInUse {
  dev_t device;
  ino_t inode;
  int fd;
};

std::mutex& LockFilesInUseMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<LockFileInUse>& LockFilesInUse() {
  static std::vector<LockFileInUse> files;
  return files;
}

// Lists an open ".write" descriptor; false (errno set) when its status cannot be read.
bool AddLockFileInUse(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return false;
  std::lock_guard<std::mutex> guard(LockFilesInUseMutex());
  LockFilesInUse().push_back(LockFileInUse{status.st_dev, status.st_ino, fd});
  return true;
}

// To be called before the descriptor is closed.
void RemoveLockFileInUse(int fd) {
  std::lock_guard<std::mutex> guard(LockFilesInUseMutex());
  std::vector<LockFileInUse>& files = LockFilesInUse();
  files.erase(std::remove_if(files.begin(), files.end(), [fd](const LockFileInUse& file) { return file.fd == fd; }),
              files.end());
}

// Takes a listed descriptor off the list when it goes out of scope. Declared after the
// descriptor's owner, so the entry is gone before the descriptor is closed.
class LockFileListing {
public:
  explicit LockFileListing(int fd) : fd(fd) {}
  LockFileListing(const LockFileListing&) = delete;
  LockFileListing& operator=(const LockFileListing&) = delete;
  ~LockFileListing() {
    if (fd != -1) RemoveLockFileInUse(fd);
  }
  // The descriptor stays listed: its lock is now held.
  void Keep() { fd = -1; }

private:
  int fd;
};

}  // namespace

FileLocation LockingDataLocation::WriteLockFile() const {
  FileLocation file;
  std::string path = location.FullPathName();
  path += cWriteSuffix;
  file.SetFullPathName(path.c_str());
  return file;
}

FileLocation LockingDataLocation::ReadLockFile() const {
  FileLocation file;
  std::string path = location.FullPathName();
  path += cReadSuffix;
  file.SetFullPathName(path.c_str());
  return file;
}

bool LockingDataLocation::IsDataWriteLocked() const {
  const FileLocation file = WriteLockFile();
  std::lock_guard<std::mutex> guard(LockFilesInUseMutex());
  struct stat status;
  if (::stat(file.FullPathName(), &status) == 0) {
    for (const LockFileInUse& inUse : LockFilesInUse())
      if (inUse.device == status.st_dev && inUse.inode == status.st_ino) return WouldConflict(inUse.fd, F_RDLCK);
  }
  return ProbeLockFile(file, F_RDLCK);
}

bool LockingDataLocation::IsDataReadLocked() const { return ProbeLockFile(ReadLockFile(), F_WRLCK); }

FileWriteLock::FileWriteLock(const LockingDataLocation& target) {
  location = target;
  Lock();
}

FileWriteLock::~FileWriteLock() {
  try {
    Unlock();
  } catch (...) {
  }
}

bool FileWriteLock::IsWriteLocked(const LockingDataLocation& other) const { return fd.IsOpen() && location == other; }

void FileWriteLock::Lock(const LockingDataLocation& other) {
  if (!(location == other)) {
    Unlock();
    location = other;
  }
  Lock();
}

void FileWriteLock::Lock() { Acquire(true); }

bool FileWriteLock::TryLock(const LockingDataLocation& other) {
  if (!(location == other)) {
    Unlock();
    location = other;
  }
  return Acquire(false);
}

bool FileWriteLock::Acquire(bool waitForWriter) {
  if (fd) return true;
  UniqueFd writeFd = OpenLockFile(location.WriteLockFile());
  if (!writeFd) FileErrors::ThrowOpenError(errno);
  // The ".read" descriptor carries no lock of ours, so closing it releases nothing.
  UniqueFd readFd = OpenLockFile(location.ReadLockFile());
  if (!readFd || !AddLockFileInUse(writeFd.Get())) FileErrors::ThrowOpenError(errno);
  LockFileListing listing(writeFd.Get());

  // Another writer: the kernel puts us to sleep until it lets go, unless the caller
  // would rather hear that it is held.
  for (;;) {
    struct flock exclusive = WholeFile(F_WRLCK);
    if (RETRY_fcntl(writeFd.Get(), waitForWriter ? F_SETLKW : F_SETLK, &exclusive) == 0) break;
    if (!waitForWriter && (errno == EAGAIN || errno == EACCES)) return false;
    if (errno == EDEADLK || errno == EAGAIN || errno == EACCES) {
      MilliSecondSleep(cReaderPollMilliseconds);
      continue;
    }
    FileErrors::ThrowLockError(errno);
  }

  // Readers: POSIX offers no wait for "no lock held", so look again after a pause.
  for (;;) {
    struct flock probe = WholeFile(F_WRLCK);
    if (RETRY_fcntl(readFd.Get(), F_GETLK, &probe) == -1) {
      if (errno == EAGAIN || errno == EACCES) {
        MilliSecondSleep(cReaderPollMilliseconds);
        continue;
      }
      FileErrors::ThrowLockError(errno);
    }
    if (probe.l_type == F_UNLCK) break;
    MilliSecondSleep(cReaderPollMilliseconds);
  }

  listing.Keep();
  fd = std::move(writeFd);
  return true;
}

void FileWriteLock::Unlock() {
  if (!fd) return;
  // Closed and taken off the list however the release ends.
  UniqueFd held = std::move(fd);
  LockFileListing listing(held.Get());
  for (;;) {
    struct flock release = WholeFile(F_UNLCK);
    if (RETRY_fcntl(held.Get(), F_SETLK, &release) == 0) break;
    if (errno == EAGAIN || errno == EACCES) {
      MilliSecondSleep(cReaderPollMilliseconds);
      continue;
    }
    FileErrors::ThrowLockError(errno);
  }
}
