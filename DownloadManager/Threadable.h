// Threadable: an object whose work (Main) runs once on its own detached POSIX thread while
// its owner keeps a handle and polls GetFinished. Neither side waits for the other: the
// object carries a reference count, and whichever ThreadableRef lets go of the last
// reference deletes it. The thread holds a handle of its own while it runs. Exceptions
// from Main never leave the thread; they set the unhandled-exception flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "Platform/Universe/Foundation/AccessLock.h"

class Threadable {
public:
  Threadable() = default;
  virtual ~Threadable() = default;
  Threadable(const Threadable&) = delete;
  Threadable& operator=(const Threadable&) = delete;

  // The work; runs on the object's thread.
  virtual void Main() = 0;

  // Starts the thread once; later calls do nothing. When no thread can be started the
  // object stays unstarted and unfinished, and the reference made for the thread goes
  // again (so an object nobody holds is deleted).
  void Run();

  // The new count. Removing from 0 leaves 0.
  uint32_t AddReference();
  uint32_t RemoveReference();

  void ThreadFinished() { finished = true; }
  void UnhandledException() { unhandledException = true; }
  bool GetFinished() const { return finished; }
  bool GetUnhandledException() const { return unhandledException; }
  // Whether Run started the thread; false before Run and when no thread could be made.
  bool GetStarted() const { return started; }

private:
  uint32_t referenceCount = 0;  // guarded by lock
  AccessLock lock;
  pthread_t thread{};
  bool started = false;  // pthread_t has no value that means "none"; set by Run only
  // Written by the object's thread, read by the owner's without a lock.
  std::atomic<bool> finished{false};
  std::atomic<bool> unhandledException{false};
};

// A counted handle to a Threadable (null allowed). Making or copying one adds a reference;
// destroying it removes one, and the handle that removes the last deletes the object.
class ThreadableRef {
public:
  explicit ThreadableRef(Threadable* object);
  ThreadableRef(const ThreadableRef& other);
  ThreadableRef& operator=(const ThreadableRef&) = delete;
  ~ThreadableRef();

  // Forward to the object; on a null handle they do nothing and GetFinished is true.
  void Run();
  void Main();
  void ThreadFinished();
  void UnhandledException();
  bool GetFinished() const;
  Threadable* GetThreadable() const { return object; }

private:
  Threadable* object;
};

// The thread entry: takes over the ThreadableRef* it is given, runs Main catching every
// exception, sets the finished flag, deletes the handle and returns null. It first blocks
// every asynchronous signal, so their handlers run on the main thread.
extern "C" void* WindowsThreadFunc(void* handle);
