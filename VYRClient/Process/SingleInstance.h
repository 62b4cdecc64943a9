// The single-instance lock: one agent per storage root. The agent holds the write lock
// of its running location (the storage root joined with cRunningLocationName, so the
// lock file is that path followed by ".write") from the first step of start-up to the
// last step of shut-down. A second agent is refused at once instead of waiting for it.
#pragma once

#include "Platform/Universe/Files/LockingDataLocation.h"

constexpr const char* cRunningLocationName = ".VYRClientRunning";
constexpr const char* cAlreadyRunningText = "VYRClient is already running.";
constexpr const char* cUnableToLockText = "Unable to acquire VYRClientRunning lock.";

LockingDataLocation MakeVYRClientRunningLocation();
// Takes the lock; false, with cAlreadyRunningText when another process holds it or
// cUnableToLockText when it cannot be taken, each followed by the lock file's path in
// parentheses, noted as start-up messages (AgentProcess.h).
bool IsOnlyInstance();
void ReleaseSingleInstanceLock();
// Whether this process holds the lock now.
bool HoldsSingleInstanceLock();
