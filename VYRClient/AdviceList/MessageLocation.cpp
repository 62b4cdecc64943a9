/*
 * Keeps one list entry, its persistent notation and its cached objects in step. The setters
 * compare with the notation, reached through a short-lived NotationReference, and update it on a
 * difference, then bring the entry's own bit into line. The entry and its cached message and
 * notation point at each other, so destruction and Transfer both have to settle those links.
 */
#include "VYRClient/AdviceList/MessageLocation.h"

#include <string>

#include "Site/Site.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Log/LogMessage.h"
#include "VYRClient/Message/MessageCache.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/ServiceLoop/UIConnect.h"

MessageLocation::MessageLocation(MessageFile& file, uint32_t sequence, const Range<unsigned long>& range,
                                 uint32_t parentDistance, const InspectionFingerprint& fingerprint)
    : file(&file), sequence(sequence), range(range), parentDistance(parentDistance), fingerprint(fingerprint) {}

MessageLocation::~MessageLocation() {
  if (cachedMessage) {
    CachedMessage* message = cachedMessage;
    // A message that belongs to a cache is deleted through it; one without a cache is deleted
    // here.
    if (message->cache)
      message->cache->DeleteCachedMessage(message);
    else
      delete message;
  }
  if (cachedNotation) {
    CachedNotation* notation = cachedNotation;
    NotationCache* cache = NotationCache::Existing();
    if (!cache) {
      // With no cache left to delete it, the notation outlives this entry, so its link back is
      // cleared rather than left dangling.
      notation->location = nullptr;
      cachedNotation = nullptr;
      return;
    }
    try {
      cache->DeleteCachedNotation(notation);
    } catch (...) {
      EMsg::DebugMessage(
          ("Could not write back the notation of message " + std::to_string(notation->id) + " before it was dropped")
              .c_str());
      // The failed write-back must not leave a notation pointing at a destroyed entry, nor let an
      // exception escape the destructor.
      cache->DiscardCachedNotation(notation);
    }
  }
}

Site& MessageLocation::GetSite() const { return *file->site; }

// A file whose first index is 40 has its message of sequence 3 at index 43.
unsigned long MessageLocation::Index() const { return file->firstIndex + sequence; }

PersistentMessageLocationData MessageLocation::Persistent() const {
  PersistentMessageLocationData data;
  data.flags = flags;
  data.start = static_cast<uint32_t>(range.start);
  data.end = static_cast<uint32_t>(range.end);
  data.parentDistance = parentDistance;
  return data;
}

void MessageLocation::NewAdviceEnd(unsigned long endOffset, uint32_t key) {
  range.end = endOffset;
  id = key;
  // Made only for its effect: constructing the reference with a key creates the notation, which is
  // why nothing uses the variable.
  NotationReference notation(*this, key);
}

void MessageLocation::SetDateAnalyzed() {
  NotationReference notation(*this);
  notation.Set()->SetDateAnalyzed(Instant::Now());
}

void MessageLocation::SetUserRead(bool value) {
  {
    NotationReference notation(*this);
    if (notation->Flags().UserRead() != value) {
      // The notices precede the change, so if one throws, both the notation and the entry's bit
      // keep their old value.
      UIConnect::LocationChanged(*this);
      LogMessage::LocationUserRead(*this, value);
      notation.Set()->SetUserRead(value);
    }
  }
  flags.Set(MessageFlags::cUserRead, value);
}

void MessageLocation::SetInTrash(bool value, bool userInterface) {
  {
    NotationReference notation(*this);
    if (notation->Flags().InTrash() != value) {
      UIConnect::LocationDelete(*this, value, userInterface);
      LogMessage::LocationDelete(*this, value);
      notation.Set()->SetInTrash(value);
    }
  }
  flags.Set(MessageFlags::cInTrash, value);
}

void MessageLocation::SetBitBucket(bool value) {
  {
    NotationReference notation(*this);
    if (notation->Flags().BitBucket() != value) {
      UIConnect::LocationDelete(*this, value, false);
      notation.Set()->SetBitBucket(value);
    }
  }
  flags.Set(MessageFlags::cBitBucket, value);
}

void MessageLocation::SetUserNotify(bool value) {
  {
    NotationReference notation(*this);
    if (notation->Flags().UserNotify() != value) notation.Set()->SetUserNotify(value);
  }
  flags.Set(MessageFlags::cUserNotify, value);
}

void MessageLocation::SetRelevant(bool value) {
  bool differed;
  {
    NotationReference notation(*this);
    differed = notation->Flags().Relevant() != value;
    if (differed) notation.Set()->SetRelevant(value);
  }
  flags.Set(MessageFlags::cRelevant, value);
  // Stands outside the test for a difference, so the entry becomes unread even when the notation
  // was already relevant.
  if (value) flags.Set(MessageFlags::cUserRead, false);
  // Runs once the notation and the entry agree on the new value. Containers change without a
  // notice or a log line.
  if (differed && flags.Leaf()) {
    UIConnect::LocationRelevant(*this, value);
    LogMessage::LocationRelevant(*this, value);
  }
}

void MessageLocation::Transfer(MessageLocation& from, MessageLocation& to) {
  to.file = from.file;
  to.sequence = from.sequence;
  to.flags = from.flags;
  to.notAnAction = from.notAnAction;
  to.range = from.range;
  to.parentDistance = from.parentDistance;
  to.id = from.id;
  to.fingerprint = from.fingerprint;
  to.display = from.display;
  to.cachedMessage = from.cachedMessage;
  to.cachedNotation = from.cachedNotation;
  if (to.cachedMessage) to.cachedMessage->CreatorMoved(&to);
  if (to.cachedNotation) to.cachedNotation->CreatorMoved(&to);
  // Without this the destructor of `from` would delete objects that `to` now owns. `to` must
  // arrive without links, since its own are overwritten unreleased.
  from.cachedMessage = nullptr;
  from.cachedNotation = nullptr;
}
