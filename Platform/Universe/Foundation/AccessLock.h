// AccessLock: a recursive POSIX mutex; the thread holding it may lock it again and
// must unlock it as often. AccessLocker holds an AccessLock (borrowed, not owned)
// for its own lifetime.
#pragma once

#include <pthread.h>

class AccessLock {
public:
  AccessLock();
  ~AccessLock();
  AccessLock(const AccessLock&) = delete;
  AccessLock& operator=(const AccessLock&) = delete;

  void Lock();
  void Unlock();

private:
  pthread_mutex_t mutex;
};

class AccessLocker {
public:
  explicit AccessLocker(AccessLock& lock);
  ~AccessLocker();
  AccessLocker(const AccessLocker&) = delete;
  AccessLocker& operator=(const AccessLocker&) = delete;

private:
  AccessLock& lock;
};
