// MessageLocation: one advice-list entry, the in-memory index of one message of a
// content file: where it lies, its parent, its key, its flags and the engine's last
// result. Its persisted state is its notation, reached through the notation cache; the
// entry links its cached message and cached notation, which link back to it. Entries
// live in the advice list and never move in memory while they exist: when the list
// closes a gap it moves an entry's contents with Transfer, which re-targets the links.
// Main thread only.
#pragma once

#include <cstdint>

#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/Universe/Receivers/Range.h"
#include "VYRClient/AdviceList/MessageFlags.h"

class CachedMessage;
class CachedNotation;
class MessageFile;
class Site;

class MessageLocation {
public:
  static constexpr uint8_t cInitialDisplay = 4;

  MessageLocation(MessageFile& file, uint32_t sequence, const Range<unsigned long>& range, uint32_t parentDistance,
                  const InspectionFingerprint& fingerprint);
  // Drops the cached message and notation from their caches; a notation that cannot be
  // written back is traced and dropped, never thrown out of here.
  ~MessageLocation();
  MessageLocation(const MessageLocation&) = delete;
  MessageLocation& operator=(const MessageLocation&) = delete;

  void SetMessage(CachedMessage* message) { cachedMessage = message; }
  void SetNotation(CachedNotation* notation) { cachedNotation = notation; }
  bool IsCached() const { return cachedMessage != nullptr || cachedNotation != nullptr; }
  Site& GetSite() const;
  // The entry's advice-list index: its file's first index plus its sequence.
  unsigned long Index() const;
  PersistentMessageLocationData Persistent() const;
  void PatchFlags(MessageFlags newFlags) { flags = newFlags; }

  // Sets the range end and the key and creates the notation of a message new to the store.
  void NewAdviceEnd(unsigned long endOffset, uint32_t key);
  void SetDateAnalyzed();

  // Each compares the notation's copy of the flag and acts only on a difference; the
  // entry's bit is set or cleared in every case.
  void SetUserRead(bool value);
  void SetInTrash(bool value, bool userInterface);
  void SetBitBucket(bool value);
  void SetUserNotify(bool value);
  void SetRelevant(bool value);

  // Moves every field of `from` into `to`, links included, and tells the cached objects
  // their new owner; `from` keeps no links, so destroying it drops nothing.
  static void Transfer(MessageLocation& from, MessageLocation& to);

  MessageFile* file;
  uint32_t sequence;
  MessageFlags flags;
  // The action start found the message not to be an action (not multipart/related);
  // the scan for actions passes over it from then on. Its type is fixed for the entry's
  // life.
  bool notAnAction = false;
  Range<unsigned long> range;
  uint32_t parentDistance;
  uint32_t id = 0;
  InspectionFingerprint fingerprint;
  uint8_t display = cInitialDisplay;
  CachedMessage* cachedMessage = nullptr;
  CachedNotation* cachedNotation = nullptr;
};
