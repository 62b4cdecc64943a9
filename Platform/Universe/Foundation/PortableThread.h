// PortableThread: a function run on a detached POSIX thread that is never joined.
// RunPortableThread starts a function and forgets it. CreatePortableThread also
// returns a handle that the owner polls for completion and then abandons; the
// handle is held by both, and whichever lets go last frees it: the thread once its
// function has returned, the owner when it abandons it. So neither waits for the
// other, and a completed thread ends at once. Worker threads block the signals that
// the main thread handles, so handlers always run on the main thread.
#pragma once

#include <atomic>
#include <memory>
#include <pthread.h>

class PortableThread {
public:
  using Function = void (*)(void*);

  // False when the function is null or no thread could be started.
  static bool RunPortableThread(Function function, void* argument);
  // The handle, or null when the function is null or no thread could be started.
  static PortableThread* CreatePortableThread(Function function, void* argument);

  // The owner lets go of the handle; it must not touch it afterwards.
  void Abandon() { Release(); }
  // Called by the thread once its function has returned.
  void Complete() { completed = true; }
  bool Completed() const { return completed; }

  PortableThread(const PortableThread&) = delete;
  PortableThread& operator=(const PortableThread&) = delete;

private:
  // Only the start functions make a handle, and only its owner frees it.
  friend struct std::default_delete<PortableThread>;
  PortableThread() = default;
  ~PortableThread() = default;

  static bool Start(Function function, void* argument, bool withHandle, PortableThread** handle);
  static void* RunEntry(void* record);
  static void* CreateEntry(void* record);
  // Lets go of one hold; the last one frees the handle.
  void Release();

  std::atomic<int> holders{2};  // the owner and the thread
  std::atomic<bool> completed{false};
  pthread_t thread{};
};
