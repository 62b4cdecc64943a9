#include "VYRClient/Notation/OpenReadWriteFileCache.h"

#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileUtilities.h"

OpenReadWriteFileCache* OpenReadWriteFileCache::freeOpenHead = nullptr;
OpenReadWriteFileCache* OpenReadWriteFileCache::freeOpenTail = nullptr;
uint32_t OpenReadWriteFileCache::openCount = 0;

OpenReadWriteFileCache::OpenReadWriteFileCache(const FileLocation& location, FileType kind)
    : location(location), kind(kind) {}

OpenReadWriteFileCache::~OpenReadWriteFileCache() { RealClose(); }

void OpenReadWriteFileCache::LeaveFreeList() { Links::Extract(freeOpenHead, freeOpenTail, this); }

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
    Links::AddToHead(freeOpenHead, freeOpenTail, this);
    // A file opened beyond the limit closes again as soon as one is released.
    if (openCount > cMaxOpenCount) freeOpenTail->RealClose();
  }
}

void OpenReadWriteFileCache::RealClose() {
  LeaveFreeList();
  if (IsOpen()) {
    path.Close();
    --openCount;
  }
}
