// LockingDataLocation: a FileLocation used as the target of a FileWriteLock. Its lock
// files are the path followed by ".write" and by ".read". Two are equal when their
// locations are (byte for byte). The agent's own locations (its running location, the
// storage root) are made by the agent layer above.
#pragma once

#include "Platform/Universe/Files/FileLocation.h"

class LockingDataLocation {
public:
  static constexpr const char cWriteSuffix[] = ".write";
  static constexpr const char cReadSuffix[] = ".read";

  LockingDataLocation() = default;
  explicit LockingDataLocation(const FileLocation& location) : location(location) {}

  const FileLocation& Location() const { return location; }
  FileLocation WriteLockFile() const;
  FileLocation ReadLockFile() const;

  // Whether another process holds the write lock, that is whether a shared lock on
  // the ".write" file would conflict. Safe while a FileWriteLock of this process holds
  // or waits for that lock: the question then goes through the lock's own descriptor,
  // since closing a probe's descriptor would release the lock.
  bool IsDataWriteLocked() const;
  // Whether some process reads, that is whether an exclusive lock on the ".read"
  // file would conflict.
  bool IsDataReadLocked() const;

  friend bool operator==(const LockingDataLocation& a, const LockingDataLocation& b) {
    return a.location == b.location;
  }
  friend bool operator!=(const LockingDataLocation& a, const LockingDataLocation& b) { return !(a == b); }

private:
  FileLocation location;
};
