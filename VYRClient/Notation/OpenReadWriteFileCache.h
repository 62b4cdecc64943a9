// OpenReadWriteFileCache: a file kept open for reading and writing across uses and
// shared by reference count. At most cMaxOpenCount stay open once released: a released
// file stays open (the most recently released at the head of the free-open list) until
// its slot is needed. When every open file is referenced, a further one opens all the
// same, beyond the limit. Main thread only.
#pragma once

#include <cstdint>

#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "VYRClient/Message/FreeList.h"

class OpenReadWriteFileCache {
public:
  static constexpr uint32_t cMaxOpenCount = 8;

  OpenReadWriteFileCache(const FileLocation& location, FileType kind);
  // Closes the file when open.
  virtual ~OpenReadWriteFileCache();
  OpenReadWriteFileCache(const OpenReadWriteFileCache&) = delete;
  OpenReadWriteFileCache& operator=(const OpenReadWriteFileCache&) = delete;

  // Takes a reference, opening the file (created when missing, a read-only mark
  // cleared) when needed; the file layer's error passes on.
  void Open();
  // Drops a reference; the file stays open.
  void Close();
  void RealClose();
  bool IsOpen() const { return path.IsOpen(); }

  const FileLocation& Location() const { return location; }
  const FileWritingPath& Path() const { return path; }
  uint32_t ReferenceCount() const { return referenceCount; }

  static uint32_t OpenCount() { return openCount; }

protected:
  FileLocation location;

private:
  void LeaveFreeList();

  FileType kind;
  uint32_t referenceCount = 0;
  OpenReadWriteFileCache* nextFree = nullptr;
  OpenReadWriteFileCache* previousFree = nullptr;
  bool onFreeList = false;
  FileWritingPath path;

  using Links = FreeList<OpenReadWriteFileCache, &OpenReadWriteFileCache::nextFree,
                         &OpenReadWriteFileCache::previousFree, &OpenReadWriteFileCache::onFreeList>;
  friend Links;

  static OpenReadWriteFileCache* freeOpenHead;
  static OpenReadWriteFileCache* freeOpenTail;
  static uint32_t openCount;
};
