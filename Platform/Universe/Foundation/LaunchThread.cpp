/*
 * Packs the function and its argument into a heap record whose ownership passes to the new thread
 * once that has started.
 */
#include "Platform/Universe/Foundation/LaunchThread.h"

#include "Platform/Universe/Foundation/PortableThread.h"

#include <memory>

namespace {

struct LaunchRecord {
  void (*function)(void*);
  void* argument;
};

void LaunchEntry(void* opaque) {
  // Takes ownership first, so the record is freed however the function ends.
  std::unique_ptr<LaunchRecord> record(static_cast<LaunchRecord*>(opaque));
  try {
    record->function(record->argument);
  } catch (...) {
  }
}

}  // namespace

void LaunchThread(void (*function)(void*), void* argument) {
  // A null function would only crash the new thread.
  if (function == nullptr) throw ThreadPoolError();
  auto record = std::make_unique<LaunchRecord>(LaunchRecord{function, argument});
  // On failure the record is still owned here and is freed by the throw. After success it must not
  // be read, as the thread may already have freed it.
  if (!PortableThread::RunPortableThread(LaunchEntry, record.get())) throw ThreadPoolError();
  record.release();  // the thread frees it
}
