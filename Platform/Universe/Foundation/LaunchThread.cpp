#include "Platform/Universe/Foundation/LaunchThread.h"

#include "Platform/Universe/Foundation/PortableThread.h"

namespace {

struct LaunchRecord {
  void (*function)(void*);
  void* argument;
};

void LaunchEntry(void* opaque)
{
  LaunchRecord* record = static_cast<LaunchRecord*>(opaque);
  try {
    record->function(record->argument);
  } catch (...) {
  }
  delete record;
}

} // namespace

void LaunchThread(void (*function)(void*), void* argument)
{
  // A null function would only crash the new thread.
  if (function == nullptr)
    throw ThreadPoolError();
  LaunchRecord* record = new LaunchRecord{function, argument};
  if (!PortableThread::RunPortableThread(LaunchEntry, record)) {
    delete record;
    throw ThreadPoolError();
  }
}
