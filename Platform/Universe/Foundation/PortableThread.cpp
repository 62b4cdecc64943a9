#include "Platform/Universe/Foundation/PortableThread.h"

#include <csignal>
#include <initializer_list>
#include <cstdio>
#include <new>

namespace {

struct StartRecord {
  PortableThread::Function function;
  void* argument;
  PortableThread* handle;
};

// Exceptions never leave a thread routine.
void CallDroppingExceptions(PortableThread::Function function, void* argument) {
  try {
    function(argument);
  } catch (...) {
  }
}

}  // namespace

bool PortableThread::Start(Function function, void* argument, bool withHandle, PortableThread** handle) {
  if (function == nullptr) return false;

  pthread_attr_t attributes;
  int result = pthread_attr_init(&attributes);
  if (result != 0) {
    std::fprintf(stderr, "Unable to pthread_attr_init (%d)\n", result);
    return false;
  }
  result = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (result != 0) {
    std::fprintf(stderr, "Unable to pthread_attr_setdetachstate (%d)\n", result);
    pthread_attr_destroy(&attributes);
    return false;
  }

  // Freed here on every failure; the new thread takes both over once it runs.
  std::unique_ptr<PortableThread> created(new (std::nothrow) PortableThread);
  std::unique_ptr<StartRecord> record(new (std::nothrow) StartRecord{function, argument, created.get()});
  if (created == nullptr || record == nullptr) {
    pthread_attr_destroy(&attributes);
    return false;
  }

  // The new thread inherits the signal mask in force here.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (int signal : {SIGTERM, SIGINT, SIGALRM, SIGCHLD, SIGPIPE}) sigaddset(&blocked, signal);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);

  pthread_t id;
  result = pthread_create(&id, &attributes, withHandle ? CreateEntry : RunEntry, record.get());
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    std::fprintf(stderr, "Unable to pthread_create (%d)\n", result);
    return false;
  }
  record.release();
  PortableThread* started = created.release();
  // A handle-less thread may already have freed its handle; one with a handle keeps it
  // until the owner abandons it.
  if (withHandle) {
    started->thread = id;
    *handle = started;
  }
  return true;
}

void* PortableThread::RunEntry(void* opaque) {
  std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(opaque));
  std::unique_ptr<PortableThread> handle(record->handle);
  CallDroppingExceptions(record->function, record->argument);
  return nullptr;
}

void* PortableThread::CreateEntry(void* opaque) {
  std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(opaque));
  PortableThread* handle = record->handle;
  CallDroppingExceptions(record->function, record->argument);
  handle->Complete();
  handle->Release();
  return nullptr;
}

void PortableThread::Release() {
  // Acquire and release: the last holder sees every write the other made before its
  // own release, so freeing the handle cannot race with them.
  if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool PortableThread::RunPortableThread(Function function, void* argument) {
  return Start(function, argument, false, nullptr);
}

PortableThread* PortableThread::CreatePortableThread(Function function, void* argument) {
  PortableThread* handle = nullptr;
  if (!Start(function, argument, true, &handle)) return nullptr;
  return handle;
}
