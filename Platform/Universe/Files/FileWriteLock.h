// File locks between processes. A piece of data on disk is guarded by two companion
// lock files, its path followed by ".write" and by ".read". A writer holds an
// exclusive POSIX record lock on the ".write" file while it owns the data, and before
// it proceeds waits until no process holds a lock on the ".read" file, where readers
// announce themselves with shared locks. Record locks vanish with their process, so a
// crash never leaves a stale lock behind. Waiting sleeps; it never spins.
#pragma once

#include "Platform/Universe/Basics/UniqueHandles.h"
#include "Platform/Universe/Files/LockingDataLocation.h"

class BaseLock {
public:
  virtual ~BaseLock() = default;
  virtual bool IsLocked(const LockingDataLocation& location) const = 0;
  virtual bool IsWriteLocked(const LockingDataLocation& location) const = 0;
  virtual void Lock(const LockingDataLocation& location) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;

protected:
  LockingDataLocation location;
};

class FileWriteLock : public BaseLock {
public:
  // How long to sleep between looks at the ".read" file while a reader holds it.
  static constexpr unsigned cReaderPollMilliseconds = 10;
  static constexpr unsigned cLockFileMode = 0666;

  FileWriteLock() = default;
  explicit FileWriteLock(const LockingDataLocation& location);  // takes the lock at once
  FileWriteLock(const FileWriteLock&) = delete;
  FileWriteLock& operator=(const FileWriteLock&) = delete;
  ~FileWriteLock() override;  // releases; failures are swallowed

  bool IsLocked(const LockingDataLocation& other) const override { return IsWriteLocked(other); }
  // Whether this object holds its lock on that location; asks no other process.
  bool IsWriteLocked(const LockingDataLocation& other) const override;
  // Releases a lock on another location first.
  void Lock(const LockingDataLocation& other) override;
  // Waits for other writers and for readers; returns at once when held.
  void Lock() override;
  // Like Lock(other), but false at once, holding nothing, when another process holds
  // the write lock; readers are still waited for.
  bool TryLock(const LockingDataLocation& other);
  void Unlock() override;

  bool IsHeld() const { return fd.IsOpen(); }

private:
  bool Acquire(bool waitForWriter);

  UniqueFd fd;  // the open ".write" file while the lock is held
};
