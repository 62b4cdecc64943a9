#include "VYRClient/SingleInstance.h"

#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileWriteLock.h"
#include "VYRClient/AgentProcess.h"

namespace {

// Never destroyed: the process's record locks end with it anyway, and a lock destroyed
// among the static objects could outlive the file layer's list of lock files.
FileWriteLock& TheSingleInstanceLock() {
  static FileWriteLock* lock = new FileWriteLock;
  return *lock;
}

}  // namespace

LockingDataLocation MakeVYRClientRunningLocation() {
  return LockingDataLocation(FileLocation(StoragePath::GetStorageLocation(), cRunningLocationName));
}

bool IsOnlyInstance() {
  try {
    const LockingDataLocation running = MakeVYRClientRunningLocation();
    // Both agents of a race may pass the probe; only one gets the lock.
    if (running.IsDataWriteLocked() || !TheSingleInstanceLock().TryLock(running)) {
      NoteStartupMessage("VYRClient is already running.\n");
      return false;
    }
    return true;
  } catch (...) {
    NoteStartupMessage("Unable to acquire VYRClientRunning lock.\n");
    return false;
  }
}

void ReleaseSingleInstanceLock() {
  try {
    TheSingleInstanceLock().Unlock();
  } catch (...) {
  }
}

bool HoldsSingleInstanceLock() { return TheSingleInstanceLock().IsHeld(); }
