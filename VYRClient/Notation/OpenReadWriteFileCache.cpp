#include "VYRClient/Notation/OpenReadWriteFileCache.h"

#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileUtilities.h"

OpenReadWriteFileCache* OpenReadWriteFileCache::freeOpenHead = nullptr;
OpenReadWriteFileCache* OpenReadWriteFileCache::freeOpenTail = nullptr;
uint32_t OpenReadWriteFileCache::openCount = 0;

OpenReadWriteFileCache::OpenReadWriteFileCache(const FileLocation& location, FileType kind)
    : location(location), kind(kind) {}

OpenReadWriteFileCache::~OpenReadWriteFileCache() { RealClose(); }

void OpenReadWriteFileCache::LeaveFreeList() {
  if (!onFreeList) return;
  if (previousFree)
    previousFree->nextFree = nextFree;
  else
    freeOpenHead = nextFree;
  if (nextFree)
    nextFree->previousFree = previousFree;
  else
    freeOpenTail = previousFree;
  nextFree = previousFree = nullptr;
  onFreeList = false;
}

void OpenReadWriteFileCache::Open() {
  if (!IsOpen()) {
    // With every open file referenced there is nothing to close: this one opens beyond
    // the limit rather than failing its caller.
    if (openCount >= cMaxOpenCount && freeOpenTail) freeOpenTail->RealClose();
    FileItem item;
    if (item.TryToGet(location) && item.IsReadOnly()) FileUtilities::SetFileReadOnly(location, false);
    path.OpenExistingOrNew(location, kind);
    ++openCount;
  } else if (referenceCount == 0) {
    LeaveFreeList();
  }
  ++referenceCount;
}

void OpenReadWriteFileCache::Close() {
  if (referenceCount == 0) return;
  if (--referenceCount == 0 && IsOpen()) {
    previousFree = nullptr;
    nextFree = freeOpenHead;
    if (freeOpenHead)
      freeOpenHead->previousFree = this;
    else
      freeOpenTail = this;
    freeOpenHead = this;
    onFreeList = true;
  }
}

void OpenReadWriteFileCache::RealClose() {
  LeaveFreeList();
  if (IsOpen()) {
    path.Close();
    --openCount;
  }
}
