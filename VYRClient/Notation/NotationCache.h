// NotationCache: the notations of advice-list entries in memory, at most `capacity` of
// them, reached only through the scoped NotationReference. Released notations stay
// cached (the most recently released at the head of the free list) until their room is
// needed; a dirty one is written back to its notation file before it goes. When every
// cached notation is referenced, a further one is made beyond the capacity. A notation
// whose write-back fails stays cached and dirty and the error reaches the caller.
// Main thread only.
#pragma once

#include <cstdint>

#include "VYRClient/Message/FreeList.h"
#include "VYRClient/Notation/Notation.h"

class MessageFile;
class MessageLocation;
class NotationCache;
class NotationFile;

class CachedNotation : public Notation {
public:
  // A notation not new to the store is read from its file (the error passes on); a new
  // one is dirty from the start and announced to its file.
  CachedNotation(MessageLocation& location, NotationCache* cache, bool newMessage, const uint32_t& key);
  // Unbinds from the location; writes nothing (the cache writes back before).
  ~CachedNotation();
  CachedNotation(const CachedNotation&) = delete;
  CachedNotation& operator=(const CachedNotation&) = delete;

  // Writes the record back when dirty and clears the flag.
  void Flush() const;
  // Write access: dirty, the site changed, dateChanged now.
  Notation* SettableNotation();
  void CreatorMoved(MessageLocation* to) { location = to; }

  mutable bool dirty = false;
  NotationCache* cache;
  MessageLocation* location;
  uint32_t referenceCount = 0;
  CachedNotation* next = nullptr;
  CachedNotation* previous = nullptr;
  bool onFreeList = false;
};

class NotationCache {
public:
  static constexpr uint32_t cCapacity = 208;

  explicit NotationCache(uint32_t capacity) : capacity(capacity) {}
  // Drops every free entry, writing back what it can; failures are traced.
  ~NotationCache();
  NotationCache(const NotationCache&) = delete;
  NotationCache& operator=(const NotationCache&) = delete;

  static NotationCache& TheNotationCache();
  // The process-wide cache when it exists, else null (after shut-down destroyed it).
  static NotationCache* Existing();
  static void DestroyTheNotationCache();

  // Evict free entries (of one message file, or of one notation file); referenced ones
  // stay. A failed write-back stops the eviction and passes on.
  void ReleaseAll();
  void ReleaseAll(MessageFile& file);
  void ReleaseAll(NotationFile& file);
  CachedNotation* AddReference(const MessageLocation& location);
  CachedNotation* AddReference(const MessageLocation& location, const uint32_t& key);
  void DeleteCacheReference(CachedNotation* cached);

  CachedNotation* AddCachedNotation(const MessageLocation& location, bool newMessage, const uint32_t& key);
  // Writes a dirty entry back, then destroys it.
  void DeleteCachedNotation(CachedNotation* cached);
  // Destroys an entry without writing it (the path of destructors after a failed write).
  void DiscardCachedNotation(CachedNotation* cached);
  void AddToHeadOfFreeList(CachedNotation* cached);
  void ExtractFromFreeList(CachedNotation* cached);

  uint32_t Count() const { return count; }

  using Links = FreeList<CachedNotation, &CachedNotation::next, &CachedNotation::previous, &CachedNotation::onFreeList>;

  uint32_t capacity;
  uint32_t count = 0;
  CachedNotation* freeHead = nullptr;
  CachedNotation* freeTail = nullptr;

private:
  template <class Belongs>
  void ReleaseWhere(Belongs belongs);

  static NotationCache* theNotationCache;
};

// One counted reference to an entry's cached notation for the handle's lifetime.
class NotationReference {
public:
  explicit NotationReference(const MessageLocation& location);
  // Creates the notation of a message new to the store, with that key.
  NotationReference(const MessageLocation& location, const uint32_t& key);
  ~NotationReference();
  NotationReference(const NotationReference&) = delete;
  NotationReference& operator=(const NotationReference&) = delete;

  const Notation* operator->() const { return cached; }
  Notation* Set() { return cached->SettableNotation(); }

private:
  CachedNotation* cached;
};
