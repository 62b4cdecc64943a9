#include "VYRClient/Message/OpenFileCache.h"

OpenFileCache* OpenFileCache::freeOpenHead = nullptr;
OpenFileCache* OpenFileCache::freeOpenTail = nullptr;
uint32_t OpenFileCache::openCount = 0;

OpenFileCache::OpenFileCache(const FileLocation& location) : location(location) {}

OpenFileCache::~OpenFileCache() {
  if (IsOpen()) RealClose();
}

void OpenFileCache::LeaveFreeList() { Links::Extract(freeOpenHead, freeOpenTail, this); }

void OpenFileCache::JoinFreeListHead() { Links::AddToHead(freeOpenHead, freeOpenTail, this); }

void OpenFileCache::Open() {
  if (!IsOpen()) {
    // With every open file referenced there is nothing to close: this one opens beyond
    // the limit rather than failing a reader.
    if (openCount >= cMaxOpenCount && freeOpenTail) freeOpenTail->RealClose();
    path.OpenExisting(location);
    ++openCount;
  } else if (referenceCount == 0) {
    LeaveFreeList();
  }
  ++referenceCount;
}

void OpenFileCache::Close() {
  if (referenceCount == 0) return;
  if (--referenceCount == 0 && IsOpen()) {
    JoinFreeListHead();
    // A file opened beyond the limit closes again as soon as one is released.
    if (openCount > cMaxOpenCount) freeOpenTail->RealClose();
  }
}

void OpenFileCache::RealClose() {
  LeaveFreeList();
  if (IsOpen()) {
    path.Close();
    --openCount;
  }
}

void OpenFileCache::ReOpen() {
  RealClose();
  Open();
}
