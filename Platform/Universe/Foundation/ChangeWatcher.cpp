/*
 * Holds the single watcher, built on the first call of The, and reads or clears its flags.
 */
#include "Platform/Universe/Foundation/ChangeWatcher.h"

ChangeWatcher& ChangeWatcher::The() {
  static ChangeWatcher watcher;
  return watcher;
}

ChangeWatcher::~ChangeWatcher() { WatchError(); }

// The flags are loaded one after another, not as one snapshot.
bool ChangeWatcher::IsNonFileSystemChange() const {
  return timeChanged || forceChanged || otherChanged || anotherChanged;
}

void ChangeWatcher::ResetForTests() { timeChanged = forceChanged = otherChanged = anotherChanged = false; }
