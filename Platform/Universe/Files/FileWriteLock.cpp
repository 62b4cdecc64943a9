#include "Platform/Universe/Files/FileWriteLock.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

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
// other process holds one that conflicts.
bool WouldConflict(int fd, short type) {
    struct flock probe = WholeFile(type);
    if (RETRY_fcntl(fd, F_GETLK, &probe) == -1) {
        int error = errno;
        RETRY_close(fd);
        FileErrors::ThrowLockError(error);
    }
    return probe.l_type != F_UNLCK;
}

bool ProbeLockFile(const FileLocation& path, short type) {
    int fd = OpenLockFile(path);
    if (fd == -1) FileErrors::ThrowOpenError(errno);
    bool conflict = WouldConflict(fd, type);
    RETRY_close(fd);
    return conflict;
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

bool LockingDataLocation::IsDataWriteLocked() const { return ProbeLockFile(WriteLockFile(), F_RDLCK); }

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
    if (readFd == -1) {
        int error = errno;
        RETRY_close(writeFd);
        FileErrors::ThrowOpenError(error);
    }
    auto fail = [&](int error) {
        RETRY_close(readFd);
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
        RETRY_close(fd);
        fd = -1;
        FileErrors::ThrowLockError(error);
    }
    RETRY_close(fd);
    fd = -1;
}
