#include "DownloadManager/Threadable.h"

#include <csignal>
#include <initializer_list>
#include <new>

namespace {

// Every signal but those the thread raises itself by a fault: these must reach the
// thread that caused them, and a blocked one would kill the process outright.
sigset_t AsynchronousSignals() {
  sigset_t set;
  sigfillset(&set);
  for (int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&set, synchronous);
  return set;
}

}  // namespace

void Threadable::Run() {
  if (started) return;

  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  if (pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) != 0) {
    pthread_attr_destroy(&attributes);
    return;
  }
  ThreadableRef* handle = new ThreadableRef(this);
  // Blocked before the thread exists too, so no signal reaches it before its entry
  // blocks them itself.
  const sigset_t blocked = AsynchronousSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  pthread_t id;
  const int result = pthread_create(&id, &attributes, WindowsThreadFunc, handle);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    delete handle;
    return;
  }
  thread = id;
  started = true;
}

uint32_t Threadable::AddReference() {
  AccessLocker locked(lock);
  return ++referenceCount;
}

uint32_t Threadable::RemoveReference() {
  AccessLocker locked(lock);
  if (referenceCount > 0) --referenceCount;
  return referenceCount;
}

ThreadableRef::ThreadableRef(Threadable* object) : object(object) {
  if (object) object->AddReference();
}

ThreadableRef::ThreadableRef(const ThreadableRef& other) : ThreadableRef(other.object) {}

ThreadableRef::~ThreadableRef() {
  // The count this handle saw under the lock decides: nobody else can still hold one.
  if (object && object->RemoveReference() == 0) delete object;
}

void ThreadableRef::Run() {
  if (object) object->Run();
}

void ThreadableRef::Main() {
  if (object) object->Main();
}

void ThreadableRef::ThreadFinished() {
  if (object) object->ThreadFinished();
}

void ThreadableRef::UnhandledException() {
  if (object) object->UnhandledException();
}

bool ThreadableRef::GetFinished() const { return object ? object->GetFinished() : true; }

extern "C" void* WindowsThreadFunc(void* opaque) {
  const sigset_t blocked = AsynchronousSignals();
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  ThreadableRef* handle = static_cast<ThreadableRef*>(opaque);
  try {
    handle->Main();
  } catch (...) {
    handle->UnhandledException();
  }
  handle->ThreadFinished();
  delete handle;
  return nullptr;
}
