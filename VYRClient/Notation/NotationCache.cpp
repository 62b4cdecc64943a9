/*
 * Holds notations in memory between uses and writes changed ones back to their notation files
 * before evicting them. A NotationReference asks the cache for a location's notation, which is
 * reused, read from its file or created for a new message, and its destructor gives the reference
 * back. Unreferenced notations wait on a free list, where eviction takes the least recently
 * released from the tail. A location and its notation point at each other, so both sides must be
 * updated together.
 */
#include "VYRClient/Notation/NotationCache.h"

#include <string>

#include "Site/Site.h"
#include "VYRClient/AdviceList/MessageLocation.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Log/LogMessage.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/NotationFile.h"

NotationCache* NotationCache::theNotationCache = nullptr;

namespace {
void TraceWriteFailure(const CachedNotation& cached) {
  std::string text = "Could not write back the notation of message " + std::to_string(cached.id);
  // A notation may have no location or file, in which case the text names just the message id.
  if (cached.location && cached.location->file)
    text += std::string(" of ") + cached.location->file->Location().FullPathName();
  EMsg::DebugMessage(text.c_str());
}
}  // namespace

CachedNotation::CachedNotation(MessageLocation& owner, NotationCache* cache, bool newMessage, const uint32_t& key)
    : Notation(key, owner.Persistent()), cache(cache), location(&owner) {
  owner.SetNotation(this);
  if (newMessage) {
    dirty = true;
    ResetEvaluationState();
    // A message first seen not relevant never became not relevant: its date stays zero,
    // so reports leave it out until it has once been relevant.
    if (owner.flags.Relevant()) dateTrue = Instant::Now();
    owner.file->GetNotationFile().New(*this, owner.sequence);
    return;
  }
  try {
    owner.file->GetNotationFile().Read(*this, owner.sequence);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the binding is undone
    // here; otherwise the entry would point at freed memory.
    owner.SetNotation(nullptr);
    throw;
  }
}

CachedNotation::~CachedNotation() {
  // The location may already be bound to a newer notation, whose binding must not be cleared.
  if (location && location->cachedNotation == this) location->SetNotation(nullptr);
}

void CachedNotation::Flush() const {
  if (!dirty) return;
  location->file->GetNotationFile().Write(*this, location->sequence);
  // Cleared only after Write returns, so a write that throws leaves the notation dirty for another
  // attempt.
  dirty = false;
}

// The marks are set before the caller changes anything. The caller's reference keeps the notation
// off the free list, so it is not evicted halfway through the change.
Notation* CachedNotation::SettableNotation() {
  dirty = true;
  location->GetSite().changed = true;
  dateChanged = Instant::Now();
  return this;
}

NotationCache::~NotationCache() {
  // Each pass removes the head, by writing it back or by discarding it, so the loop ends even when
  // writes fail.
  while (freeHead) {
    CachedNotation* cached = freeHead;
    try {
      DeleteCachedNotation(cached);
    } catch (...) {
      TraceWriteFailure(*cached);
      DiscardCachedNotation(cached);
    }
  }
}

NotationCache& NotationCache::TheNotationCache() {
  if (!theNotationCache) theNotationCache = new NotationCache(cCapacity);
  return *theNotationCache;
}

NotationCache* NotationCache::Existing() { return theNotationCache; }

void NotationCache::DestroyTheNotationCache() {
  NotationCache* cache = theNotationCache;
  // Cleared before the delete, so that Existing returns null while the cache is being torn down.
  theNotationCache = nullptr;
  delete cache;
}

void NotationCache::AddToHeadOfFreeList(CachedNotation* cached) { Links::AddToHead(freeHead, freeTail, cached); }

void NotationCache::ExtractFromFreeList(CachedNotation* cached) { Links::Extract(freeHead, freeTail, cached); }

template <class Belongs>
void NotationCache::ReleaseWhere(Belongs belongs) {
  for (CachedNotation* cached = freeHead; cached;) {
    // Read first, because the next line may destroy the entry.
    CachedNotation* following = cached->next;
    if (belongs(*cached)) DeleteCachedNotation(cached);
    cached = following;
  }
}

void NotationCache::ReleaseAll() {
  ReleaseWhere([](const CachedNotation&) { return true; });
}

void NotationCache::ReleaseAll(MessageFile& file) {
  ReleaseWhere([&file](const CachedNotation& cached) { return cached.location && cached.location->file == &file; });
}

void NotationCache::ReleaseAll(NotationFile& file) {
  ReleaseWhere([&file](const CachedNotation& cached) {
    // Compares the pointer directly, since GetNotationFile would create a notation file object
    // where none exists.
    return cached.location && cached.location->file && cached.location->file->notationFile == &file;
  });
}

CachedNotation* NotationCache::AddReference(const MessageLocation& location) {
  CachedNotation* cached = location.cachedNotation;
  if (cached) {
    // Leaving the free list on the step from 0 to 1 is what protects a notation in use from
    // eviction.
    if (cached->referenceCount == 0) ExtractFromFreeList(cached);
  } else {
    cached = AddCachedNotation(location, false, location.id);
  }
  ++cached->referenceCount;
  return cached;
}

CachedNotation* NotationCache::AddReference(const MessageLocation& location, const uint32_t& key) {
  // A new message replaces whatever free notation its entry still had.
  if (location.cachedNotation && location.cachedNotation->referenceCount == 0) {
    DiscardCachedNotation(location.cachedNotation);
  }
  CachedNotation* cached = AddCachedNotation(location, true, key);
  ++cached->referenceCount;
  if (location.flags.Leaf() && location.flags.Relevant()) LogMessage::LocationRelevant(location, true);
  return cached;
}

void NotationCache::DeleteCacheReference(CachedNotation* cached) {
  if (!cached || cached->referenceCount == 0) return;
  if (--cached->referenceCount == 0) {
    AddToHeadOfFreeList(cached);
    // With a capacity of 208 and 209 notations all referenced, the first release leaves count at
    // 209, so the tail goes at once. It is the one just released, being alone on the list.
    if (count > capacity && freeTail) DeleteCachedNotation(freeTail);
  }
}

CachedNotation* NotationCache::AddCachedNotation(const MessageLocation& location, bool newMessage,
                                                 const uint32_t& key) {
  // Room is made before the new notation exists, so if the write-back throws, nothing has been
  // added.
  if (count >= capacity && freeTail) DeleteCachedNotation(freeTail);
  CachedNotation* cached = new CachedNotation(const_cast<MessageLocation&>(location), this, newMessage, key);
  // Counted only once construction has succeeded; a failed read leaves count as it was.
  ++count;
  return cached;
}

void NotationCache::DeleteCachedNotation(CachedNotation* cached) {
  // Written before it is destroyed: a failed write keeps it cached and dirty.
  cached->Flush();
  DiscardCachedNotation(cached);
}

void NotationCache::DiscardCachedNotation(CachedNotation* cached) {
  ExtractFromFreeList(cached);
  delete cached;
  --count;
}

NotationReference::NotationReference(const MessageLocation& location)
    : cached(NotationCache::TheNotationCache().AddReference(location)) {}

NotationReference::NotationReference(const MessageLocation& location, const uint32_t& key)
    : cached(NotationCache::TheNotationCache().AddReference(location, key)) {}

NotationReference::~NotationReference() {
  // An exception leaving a destructor would end the program, so a failed write-back during
  // eviction is caught and traced here.
  try {
    if (cached->cache) cached->cache->DeleteCacheReference(cached);
  } catch (...) {
    // The notation stays cached and dirty; the next flush or eviction writes it.
    TraceWriteFailure(*cached);
  }
}
