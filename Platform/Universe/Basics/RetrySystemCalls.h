// Interruption-safe wrappers of system calls: each repeats the call while it fails with
// EINTR and returns the last result, errno intact. The one place the system retries
// them; lower layers use these instead of writing their own loops.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <sys/types.h>

int RETRY_open(const char* path, int flags);
int RETRY_open3(const char* path, int flags, mode_t mode);
int RETRY_close(int fd);
int RETRY_fcntl(int fd, int command, struct flock* lock);

// Writes all `length` bytes, repeating short and interrupted writes. False when a write
// fails (errno set) or makes no progress (errno EIO), with part of the bytes written.
bool WriteAll(int fd, const void* bytes, size_t length);
