#include "VYRClient/Process/SingleInstance.h"

#include <string>

#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileWriteLock.h"
#include "VYRClient/Process/AgentProcess.h"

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

namespace {

// The fixed text and the lock file in parentheses, as a start-up message. Not in the
// client log: that belongs to the agent that holds the lock.
void TellLockFailure(const char* text) {
  std::string line = text;
  try {
    line += std::string(" (") + MakeVYRClientRunningLocation().WriteLockFile().FullPathName() + ")";
  } catch (...) {
  }
  NoteStartupMessage((line + "\n").c_str());
}

}  // namespace

bool IsOnlyInstance() {
  try {
    const LockingDataLocation running = MakeVYRClientRunningLocation();
    // Both agents of a race may pass the probe; only one gets the lock.
    if (running.IsDataWriteLocked() || !TheSingleInstanceLock().TryLock(running)) {
      TellLockFailure(cAlreadyRunningText);
      return false;
    }
    return true;
  } catch (...) {
    TellLockFailure(cUnableToLockText);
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
