#include "Platform/Universe/Files/FileWriteLock.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/RetrySystemCalls.h"

namespace {

struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

void SleepMilliseconds(unsigned milliseconds) {
    struct timespec wait {};
    wait.tv_sec = milliseconds / 1000;
    wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (::nanosleep(&wait, &wait) == -1 && errno == EINTR) {
    }
}

int OpenLockFile(const FileLocation& path) {
    return RETRY_open3(path.FullPathName(), O_RDWR | O_CREAT | O_CLOEXEC, FileWriteLock::cLockFileMode);
}

// Asks whether a lock of `type` over the whole file could be placed; true when some
// other process holds one that conflicts. The descriptor stays open.
bool WouldConflict(int fd, short type) {
    struct flock probe = WholeFile(type);
    if (RETRY_fcntl(fd, F_GETLK, &probe) == -1) FileErrors::ThrowLockError(errno);
    return probe.l_type != F_UNLCK;
}

bool ProbeLockFile(const FileLocation& path, short type) {
    int fd = OpenLockFile(path);
    if (fd == -1) FileErrors::ThrowOpenError(errno);
    bool conflict;
    try {
        conflict = WouldConflict(fd, type);
    } catch (...) {
        RETRY_close(fd);
        throw;
    }
    RETRY_close(fd);
    return conflict;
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

bool FileWriteLock::IsWriteLocked(const LockingDataLocation& other) const {
    return fd != -1 && location == other;
}

void FileWriteLock::Lock(const LockingDataLocation& other) {
    if (!(location == other)) {
        Unlock();
        location = other;
    }
    Lock();
}

void FileWriteLock::Lock() {
    if (fd != -1) return;
    int writeFd = OpenLockFile(location.WriteLockFile());
    if (writeFd == -1) FileErrors::ThrowOpenError(errno);
    int readFd = OpenLockFile(location.ReadLockFile());
    if (readFd == -1 || !AddLockFileInUse(writeFd)) {
        int error = errno;
        if (readFd != -1) RETRY_close(readFd);
        RETRY_close(writeFd);
        FileErrors::ThrowOpenError(error);
    }
    auto fail = [&](int error) {
        RETRY_close(readFd);
        RemoveLockFileInUse(writeFd);
        RETRY_close(writeFd);
        FileErrors::ThrowLockError(error);
    };

    // Another writer: the kernel puts us to sleep until it lets go.
    for (;;) {
        struct flock exclusive = WholeFile(F_WRLCK);
        if (RETRY_fcntl(writeFd, F_SETLKW, &exclusive) == 0) break;
        if (errno == EDEADLK || errno == EAGAIN || errno == EACCES) {
            SleepMilliseconds(cReaderPollMilliseconds);
            continue;
        }
        fail(errno);
    }

    // Readers: POSIX offers no wait for "no lock held", so look again after a pause.
    for (;;) {
        struct flock probe = WholeFile(F_WRLCK);
        if (RETRY_fcntl(readFd, F_GETLK, &probe) == -1) {
            if (errno == EAGAIN || errno == EACCES) {
                SleepMilliseconds(cReaderPollMilliseconds);
                continue;
            }
            fail(errno);
        }
        if (probe.l_type == F_UNLCK) break;
        SleepMilliseconds(cReaderPollMilliseconds);
    }

    // The ".read" descriptor carries no lock of ours, so closing it releases nothing.
    RETRY_close(readFd);
    fd = writeFd;
}

void FileWriteLock::Unlock() {
    if (fd == -1) return;
    for (;;) {
        struct flock release = WholeFile(F_UNLCK);
        if (RETRY_fcntl(fd, F_SETLK, &release) == 0) break;
        if (errno == EAGAIN || errno == EACCES) {
            SleepMilliseconds(cReaderPollMilliseconds);
            continue;
        }
        int error = errno;
        RemoveLockFileInUse(fd);
        RETRY_close(fd);
        fd = -1;
        FileErrors::ThrowLockError(error);
    }
    RemoveLockFileInUse(fd);
    RETRY_close(fd);
    fd = -1;
}
