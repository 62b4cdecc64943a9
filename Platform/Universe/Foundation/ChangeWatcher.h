// ChangeWatcher: the process-wide object through which evaluation scheduling asks
// whether the system changed since it last looked. This platform watches nothing:
// SystemChanged always answers yes. The four flags record changes that are not
// changes of files; nothing clears them.
#pragma once

#include <atomic>

class ChangeWatcher {
public:
  static ChangeWatcher& The();

  ChangeWatcher() = default;
  ~ChangeWatcher();

  void StartWatching() {}
  bool SystemChanged() const { return true; }
  bool IsNonFileSystemChange() const;
  void TimeChanged() { timeChanged = true; }
  // Set by evaluation scheduling when it forces a change.
  void ForceChange() { forceChanged = true; }
  void WatchError() {}
  // For tests: no change recorded.
  void ResetForTests();

  ChangeWatcher(const ChangeWatcher&) = delete;
  ChangeWatcher& operator=(const ChangeWatcher&) = delete;

private:
  std::atomic<bool> timeChanged{false};
  std::atomic<bool> forceChanged{false};
  std::atomic<bool> otherChanged{false};    // nothing sets it on this platform
  std::atomic<bool> anotherChanged{false};  // nothing sets it on this platform
};
