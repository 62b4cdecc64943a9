// Notation: the persisted state of one message of a content file: its key, the dates it
// became relevant, stopped being relevant, changed and was analysed, its flags and place
// in the file (PersistentMessageLocationData), and the run state of its action.
// NotationBuffer is its 80-byte record, big-endian: flags, 3 reserved, range start,
// range end, parent distance, 4 reserved, id, the four dates as u32 whole seconds since
// 1970 (truncated toward zero, low 32 bits), action flags, status, relevance run count,
// run count, script line, start time (signed 64-bit microseconds), end line, 6 reserved,
// end time, distribution start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Universe/Time/Instant.h"
#include "VYRClient/AdviceList/MessageFlags.h"

struct EvaluationState {
  // Action flags.
  static constexpr uint8_t cStopped = 0x01;  // not run in this relevance episode, or stopped before its script ran
  static constexpr uint8_t cRestartPending = 0x02;
  static constexpr uint8_t cLoginPending = 0x04;
  static constexpr uint8_t cAnalysisKind = 0x08;
  static constexpr uint8_t cActionKind = 0x10;
  static constexpr uint8_t cPlainKind = 0x20;
  // Every kind bit; none set means the kind is not known yet.
  static constexpr uint8_t cKindBits = cAnalysisKind | cActionKind | cPlainKind;
  // The kinds that report through action status and answers, not as message lines.
  static constexpr uint8_t cActionOrAnalysisKind = cAnalysisKind | cActionKind;

  uint8_t actionFlags = cStopped;
  uint8_t status = 0;
  uint16_t relevanceRunCount = 0;
  uint16_t runCount = 0;
  uint16_t scriptLine = 0;
  Instant startTime;
  uint16_t endLine = 0;
  Instant endTime;
  Instant distributionStart;
};

struct NotationBuffer {
  static constexpr size_t cBytes = 80;
  unsigned char bytes[cBytes] = {};
};

class Notation {
public:
  // Key 0, dates zero but dateChanged (now), the initial evaluation state, no location.
  Notation();
  Notation(const uint32_t& key, const PersistentMessageLocationData& data);

  void SetUserRead(bool value) { location.flags.Set(MessageFlags::cUserRead, value); }
  void SetLeaf(bool value) { location.flags.Set(MessageFlags::cLeaf, value); }
  void SetBitBucket(bool value) { location.flags.Set(MessageFlags::cBitBucket, value); }
  void SetUserNotify(bool value) { location.flags.Set(MessageFlags::cUserNotify, value); }
  // True sets the bit and dateFalse to now; false clears both.
  void SetInTrash(bool value);
  // True starts a new relevance episode (action stopped, status and run count 0, no
  // distribution start), dateTrue now, not read; false leaves the state, dateFalse now.
  void SetRelevant(bool value);
  void SetDateTrue(const Instant& when) { dateTrue = when; }
  void SetDateFalse(const Instant& when) { dateFalse = when; }
  void SetDateChanged(const Instant& when) { dateChanged = when; }
  void SetDateAnalyzed(const Instant& when) { dateAnalyzed = when; }
  void ResetEvaluationState() { state = EvaluationState(); }

  void Pack(NotationBuffer& buffer) const;
  void Unpack(const NotationBuffer& buffer);
  // Takes the flags, the four dates and the evaluation state of the record; the key,
  // range and parent distance stay.
  void Transfer(const NotationBuffer& buffer);

  MessageFlags Flags() const { return location.flags; }

  uint32_t id = 0;
  Instant dateTrue;
  Instant dateFalse;
  Instant dateChanged;
  Instant dateAnalyzed;
  EvaluationState state;
  PersistentMessageLocationData location;
};

// The u32 seconds of a stored date, and back.
uint32_t DateToStoredSeconds(const Instant& when);
Instant StoredSecondsToDate(uint32_t seconds);
