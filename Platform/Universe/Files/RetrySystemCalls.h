// Interruption-safe wrappers of the system calls the lock files use: each repeats the
// call while it fails with EINTR and returns the last result, errno intact.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

int RETRY_open(const char* path, int flags);
int RETRY_open3(const char* path, int flags, mode_t mode);
int RETRY_close(int fd);
int RETRY_fcntl(int fd, int command, struct flock* lock);
