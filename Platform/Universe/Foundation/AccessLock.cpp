/*
 * Wraps a recursive pthread mutex and a scope guard that locks it on construction and unlocks it
 * on destruction.
 */
#include "Platform/Universe/Foundation/AccessLock.h"

AccessLock::AccessLock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // A default mutex would not let its holder lock it again.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex, &attributes);
  // The mutex keeps its type after the attributes are destroyed.
  pthread_mutexattr_destroy(&attributes);
}

AccessLock::~AccessLock() { pthread_mutex_destroy(&mutex); }

void AccessLock::Lock() { pthread_mutex_lock(&mutex); }

void AccessLock::Unlock() { pthread_mutex_unlock(&mutex); }

AccessLocker::AccessLocker(AccessLock& lock) : lock(lock) { lock.Lock(); }

AccessLocker::~AccessLocker() { lock.Unlock(); }
