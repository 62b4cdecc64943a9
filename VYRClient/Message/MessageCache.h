// MessageCache: parsed message headers (the subject) of advice-list entries, at most
// `capacity` of them, reached through the scoped MessageReference. Released messages
// stay cached (the most recently released at the head of the free list) until their
// room is needed; when every cached message is referenced, a further one is made
// beyond the capacity and dropped again when released. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "VYRClient/Message/FreeList.h"

class MessageCache;
class MessageFile;
class MessageLocation;

// The header part of one message, read from its content file.
class Message {
public:
  static constexpr unsigned long cSubjectBytes = 256;
  static constexpr unsigned long cChunkBytes = 1024;

  // Reads the location's header (not its body) from its file.
  explicit Message(const MessageLocation& location);
  Message() = default;

  // Copies the subject and both offsets; stops the reading.
  void AdviceStart(unsigned long headerStart, unsigned long bodyStart, const char* text);
  // Null when the message has no subject.
  const char* Subject() const { return subject.get(); }

  std::unique_ptr<char[]> subject;
  unsigned long headerStart = 0;  // relative to the message's first byte
  unsigned long bodyOffset = 0;   // relative to the message's first byte
  bool reading = false;
};

class CachedMessage : public Message {
public:
  CachedMessage(MessageLocation& location, MessageCache* cache);
  ~CachedMessage();
  CachedMessage(const CachedMessage&) = delete;
  // Copies the parsed message and the cache; no references, no links.
  CachedMessage& operator=(const CachedMessage* other);
  void CreatorMoved(MessageLocation* to) { location = to; }

  MessageCache* cache;
  MessageLocation* location;
  uint32_t referenceCount = 0;
  CachedMessage* next = nullptr;
  CachedMessage* previous = nullptr;
  bool onFreeList = false;
};

class MessageCache {
public:
  static constexpr uint32_t cCapacity = 1250;

  explicit MessageCache(uint32_t capacity) : capacity(capacity) {}
  ~MessageCache();
  MessageCache(const MessageCache&) = delete;
  MessageCache& operator=(const MessageCache&) = delete;

  static MessageCache& TheMessageCache();
  // Destroys the process-wide cache (at shut-down).
  static void DestroyTheMessageCache();

  CachedMessage* AddReference(const MessageLocation& location);
  void DeleteCacheReference(CachedMessage* cached);
  CachedMessage* AddCachedMessage(const MessageLocation& location);
  void DeleteCachedMessage(CachedMessage* cached);
  void AddToHeadOfFreeList(CachedMessage* cached);
  void ExtractFromFreeList(CachedMessage* cached);
  // Deletes the free cached messages (of one file).
  void ReleaseAll();
  void ReleaseAll(MessageFile& file);

  uint32_t Count() const { return count; }

  using Links = FreeList<CachedMessage, &CachedMessage::next, &CachedMessage::previous, &CachedMessage::onFreeList>;

  uint32_t capacity;
  uint32_t count = 0;
  CachedMessage* freeHead = nullptr;
  CachedMessage* freeTail = nullptr;
};

// One counted reference to a location's cached message for the handle's lifetime.
class MessageReference {
public:
  explicit MessageReference(const MessageLocation& location);
  ~MessageReference();
  MessageReference(const MessageReference&) = delete;
  MessageReference& operator=(const MessageReference&) = delete;
  const Message* operator->() const { return cached; }

private:
  CachedMessage* cached;
};
