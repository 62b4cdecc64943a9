// MessageFlags: the one-byte state of a message of the content store, kept in its
// advice-list entry and persisted in its notation. PersistentMessageLocationData is the
// part of an entry that its notation record keeps.
#pragma once

#include <cstdint>

struct MessageFlags {
  static constexpr uint8_t cUserRead = 0x01;
  static constexpr uint8_t cInTrash = 0x02;
  static constexpr uint8_t cBitBucket = 0x04;
  static constexpr uint8_t cRelevant = 0x08;  // the message's clauses and its ancestors' hold
  static constexpr uint8_t cLeaf = 0x10;      // not a container of further messages
  static constexpr uint8_t cComplete = 0x20;  // read to its end and its entry finished
  static constexpr uint8_t cUserNotify = 0x40;
  static constexpr uint8_t cUrgent = 0x80;  // "x-sorvel-urgent" was exactly "true"

  constexpr MessageFlags() : bits(0) {}
  constexpr explicit MessageFlags(uint8_t bits) : bits(bits) {}
  // No parameter for UserNotify: only the report and the relevance notification set it.
  constexpr MessageFlags(bool read, bool inTrash, bool bitBucket, bool relevant, bool leaf, bool complete, bool urgent)
      : bits(static_cast<uint8_t>((read ? cUserRead : 0) | (inTrash ? cInTrash : 0) | (bitBucket ? cBitBucket : 0) |
                                  (relevant ? cRelevant : 0) | (leaf ? cLeaf : 0) | (complete ? cComplete : 0) |
                                  (urgent ? cUrgent : 0))) {}

  constexpr bool Has(uint8_t bit) const { return (bits & bit) != 0; }
  void Set(uint8_t bit, bool on) { bits = static_cast<uint8_t>(on ? bits | bit : bits & ~bit); }

  constexpr bool UserRead() const { return Has(cUserRead); }
  constexpr bool InTrash() const { return Has(cInTrash); }
  constexpr bool BitBucket() const { return Has(cBitBucket); }
  constexpr bool Relevant() const { return Has(cRelevant); }
  constexpr bool Leaf() const { return Has(cLeaf); }
  constexpr bool Complete() const { return Has(cComplete); }
  constexpr bool UserNotify() const { return Has(cUserNotify); }
  constexpr bool Urgent() const { return Has(cUrgent); }

  friend constexpr bool operator==(MessageFlags a, MessageFlags b) { return a.bits == b.bits; }
  friend constexpr bool operator!=(MessageFlags a, MessageFlags b) { return a.bits != b.bits; }

  uint8_t bits;
};

struct PersistentMessageLocationData {
  MessageFlags flags;
  uint32_t start = 0;           // byte offset of the message's header in its content file
  uint32_t end = 0;             // just after its last byte
  uint32_t parentDistance = 0;  // entry index minus the parent's; 0 for the outermost
};
