// OpenFileCache: a content file opened for reading and shared by reference count. At
// most cMaxOpenCount files stay open once released: a released file stays open (the
// most recently released at the head of the free-open list) until its slot is needed,
// so reopening it soon after costs nothing. When every open file is referenced, a
// further one opens all the same, beyond the limit, and the first file released after
// that closes. Main thread only.
#pragma once

#include <cstdint>

#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "VYRClient/Message/FreeList.h"

class OpenFileCache {
public:
  static constexpr uint32_t cMaxOpenCount = 8;

  explicit OpenFileCache(const FileLocation& location);
  // Closes the handle when open.
  virtual ~OpenFileCache();
  OpenFileCache(const OpenFileCache&) = delete;
  OpenFileCache& operator=(const OpenFileCache&) = delete;

  // Takes one reference, opening the file when needed; the file layer's error passes on.
  void Open();
  // Drops one reference; at 0 the file joins the free-open list and stays open, unless
  // more than cMaxOpenCount are open: then the least recently released closes.
  void Close();
  // Closes the handle now.
  void RealClose();
  void ReOpen();
  bool IsOpen() const { return path.IsOpen(); }
  bool CanReOpen() const { return IsOpen() && referenceCount == 0; }
  bool CanClose() const { return referenceCount == 0; }

  const FileLocation& Location() const { return location; }
  const FileReadingPath& Path() const { return path; }
  uint32_t ReferenceCount() const { return referenceCount; }

  static uint32_t OpenCount() { return openCount; }

protected:
  FileLocation location;

private:
  void LeaveFreeList();
  void JoinFreeListHead();

  FileReadingPath path;
  uint32_t referenceCount = 0;
  OpenFileCache* nextFree = nullptr;
  OpenFileCache* previousFree = nullptr;
  bool onFreeList = false;

  using Links =
      FreeList<OpenFileCache, &OpenFileCache::nextFree, &OpenFileCache::previousFree, &OpenFileCache::onFreeList>;
  friend Links;

  static OpenFileCache* freeOpenHead;
  static OpenFileCache* freeOpenTail;
  static uint32_t openCount;
};
