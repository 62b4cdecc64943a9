/*
 * Reads message headers from content files and keeps the results for reuse under a reference
 * count. A MessageReference asks the cache for its location's message; the cache finds it through
 * the location's cachedMessage pointer or reads it anew. While referenced, a message is off the
 * free list, and at its last release it returns to the head. Eviction takes only from the tail of
 * that list, so a referenced message is never evicted.
 */
#include "VYRClient/Message/MessageCache.h"

#include <cstring>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Files/FileReadingLoop.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/MIME/MessageReceiver.h"
#include "Platform/Universe/Receivers/BufferFiller.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "VYRClient/AdviceList/MessageLocation.h"
#include "VYRClient/Message/MessageFile.h"

namespace {
// Takes the subject of a message's header and stops the reading at its body.
class MessageFieldReceiver : public MessageReceiver {
public:
  // The buffer is given one byte less than the array, so even a full 256-byte subject leaves room
  // for the NUL that StartBody writes.
  explicit MessageFieldReceiver(Message& message) : message(message), subject(subjectBytes, sizeof subjectBytes - 1) {}

  void Start(unsigned long offset) override {
    subject.Reset();
    headerStart = offset;
  }
  DataReceiver& StartField(unsigned long, ConstData name) override {
    if (name == ConstData("subject")) {
      hasSubject = true;
      return filler(subject);
    }
    return DataReceiver::ignore;
  }
  LineReceiver& StartBody(unsigned long offset) override {
    // AdviceStart clears this flag, so only the first body start is taken. An empty subject field
    // passes "", a missing one null.
    if (message.reading) {
      ConstData text = subject.Written();
      subjectBytes[text.Length()] = 0;
      message.AdviceStart(headerStart, offset, hasSubject ? reinterpret_cast<const char*>(subjectBytes) : nullptr);
    }
    return LineReceiver::ignore;
  }

private:
  Message& message;
  unsigned char subjectBytes[Message::cSubjectBytes + 1];
  Buffer subject;
  BufferFiller filler;
  unsigned long headerStart = 0;
  bool hasSubject = false;
};

MessageCache* theMessageCache = nullptr;
}  // namespace

Message::Message(const MessageLocation& location) : reading(true) {
  MessageFile& file = *location.file;
  file.Open();
  try {
    MessageFieldReceiver fields(*this);
    MessageMaker maker(fields);
    LineMaker lines(maker);
    unsigned char chunk[cChunkBytes];
    lines.Start(0);
    for (FileReadingLoop loop(Data(chunk, sizeof chunk), file.Path(), location.range.start, location.range.end);
         loop.Unfinished(); ++loop) {
      // Bytes run through LineMaker and MessageMaker into the field receiver, whose StartBody
      // calls AdviceStart; that clears reading and ends the loop.
      lines.Receive(loop.Current());
      // Stop before the loop reads the next chunk: nothing of the body is wanted.
      if (!reading) break;
    }
    // The range ended with no body start seen, so the chain is told that the input is over and can
    // finish what it still holds.
    if (reading) lines.ReceiveEnd();
  } catch (...) {
    file.Close();
    throw;
  }
  file.Close();
  reading = false;
}

// The text lies in the receiver's own array, which is gone once the constructor ends, hence the
// copy.
void Message::AdviceStart(unsigned long start, unsigned long body, const char* text) {
  if (text) {
    size_t length = std::strlen(text);
    subject.reset(new char[length + 1]);
    std::memcpy(subject.get(), text, length + 1);
  } else {
    subject.reset();
  }
  headerStart = start;
  bodyOffset = body;
  reading = false;
}

CachedMessage::CachedMessage(MessageLocation& owner, MessageCache* cache)
    : Message(owner), cache(cache), location(&owner) {
  // Runs after the base class has read the header, so a failed read never leaves the location
  // pointing at a half-built object.
  owner.SetMessage(this);
}

CachedMessage::~CachedMessage() {
  // The location may by now point at another message, whose entry must stay.
  if (location && location->cachedMessage == this) location->SetMessage(nullptr);
}

// The target's own location is left as it is.
CachedMessage& CachedMessage::operator=(const CachedMessage* other) {
  if (other->subject) {
    size_t length = std::strlen(other->subject.get());
    subject.reset(new char[length + 1]);
    std::memcpy(subject.get(), other->subject.get(), length + 1);
  } else {
    subject.reset();
  }
  headerStart = other->headerStart;
  bodyOffset = other->bodyOffset;
  reading = other->reading;
  cache = other->cache;
  referenceCount = 0;
  next = previous = nullptr;
  onFreeList = false;
  return *this;
}

MessageCache::~MessageCache() { ReleaseAll(); }

MessageCache& MessageCache::TheMessageCache() {
  if (!theMessageCache) theMessageCache = new MessageCache(cCapacity);
  return *theMessageCache;
}

void MessageCache::DestroyTheMessageCache() {
  delete theMessageCache;
  theMessageCache = nullptr;
}

void MessageCache::AddToHeadOfFreeList(CachedMessage* cached) { Links::AddToHead(freeHead, freeTail, cached); }

void MessageCache::ExtractFromFreeList(CachedMessage* cached) { Links::Extract(freeHead, freeTail, cached); }

CachedMessage* MessageCache::AddReference(const MessageLocation& location) {
  CachedMessage* cached = location.cachedMessage;
  if (cached) {
    // Taken off the list before it is counted, or a later eviction could delete a message in use.
    if (cached->referenceCount == 0) ExtractFromFreeList(cached);
  } else {
    cached = AddCachedMessage(location);
  }
  ++cached->referenceCount;
  return cached;
}

// The message may be deleted in here, so the caller must not use the pointer afterwards. With 1251
// messages all referenced and a capacity of 1250, the first one released is head and tail at once,
// so it is deleted and the count is back at 1250.
void MessageCache::DeleteCacheReference(CachedMessage* cached) {
  if (!cached || cached->referenceCount == 0) return;
  if (--cached->referenceCount == 0) {
    AddToHeadOfFreeList(cached);
    if (count > capacity && freeTail) DeleteCachedMessage(freeTail);
  }
}

CachedMessage* MessageCache::AddCachedMessage(const MessageLocation& location) {
  // Makes room first: at 1250 with a free message, the count drops to 1249 and returns to 1250.
  // With none free it grows to 1251.
  if (count >= capacity && freeTail) DeleteCachedMessage(freeTail);
  CachedMessage* cached = new CachedMessage(const_cast<MessageLocation&>(location), this);
  // Counted only after construction, so a read that throws leaves the count right.
  ++count;
  return cached;
}

void MessageCache::DeleteCachedMessage(CachedMessage* cached) {
  // Unlinked first, while its neighbours' links can still be mended; the destructor then clears
  // the location's pointer.
  ExtractFromFreeList(cached);
  delete cached;
  --count;
}

void MessageCache::ReleaseAll() {
  while (freeHead) DeleteCachedMessage(freeHead);
}

void MessageCache::ReleaseAll(MessageFile& file) {
  for (CachedMessage* cached = freeHead; cached;) {
    // Saved before the deletion, which frees the object that holds the link.
    CachedMessage* following = cached->next;
    if (cached->location && cached->location->file == &file) DeleteCachedMessage(cached);
    cached = following;
  }
}

// If the read throws, no reference has been counted and the destructor doesn't run, so nothing is
// left to release.
MessageReference::MessageReference(const MessageLocation& location)
    : cached(MessageCache::TheMessageCache().AddReference(location)) {}

MessageReference::~MessageReference() {
  if (cached->cache) cached->cache->DeleteCacheReference(cached);
}
