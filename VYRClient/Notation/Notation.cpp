/*
 * Converts a message's persisted state to and from a fixed 80-byte record, and applies the state
 * changes that touch several fields together. Pack and Unpack use the same offsets, so what one
 * writes the other reads back. Unpack and Transfer share one helper for the flags, dates and run
 * state; Unpack also takes the key, range and parent distance. The four dates lose their fraction
 * of a second in the record, while the three times of the run state keep their microseconds.
 */
#include "VYRClient/Notation/Notation.h"

#include "Platform/Universe/Basics/ByteOrder.h"

namespace {
// Record offsets.
constexpr size_t cFlagsAt = 0;
// These offsets are the stored format: changing one makes records already on disk read back
// wrongly. Bytes 1 to 3, 16 to 19 and 58 to 63 belong to no field.
constexpr size_t cStartAt = 4;
constexpr size_t cEndAt = 8;
constexpr size_t cParentDistanceAt = 12;
constexpr size_t cIdAt = 20;
constexpr size_t cDateTrueAt = 24;
constexpr size_t cDateFalseAt = 28;
constexpr size_t cDateChangedAt = 32;
constexpr size_t cDateAnalyzedAt = 36;
constexpr size_t cActionFlagsAt = 40;
constexpr size_t cStatusAt = 41;
constexpr size_t cRelevanceRunCountAt = 42;
constexpr size_t cRunCountAt = 44;
constexpr size_t cScriptLineAt = 46;
constexpr size_t cStartTimeAt = 48;
constexpr size_t cEndLineAt = 56;
constexpr size_t cEndTimeAt = 64;
constexpr size_t cDistributionStartAt = 72;
static_assert(cDistributionStartAt + 8 == NotationBuffer::cBytes, "the record is 80 bytes");
constexpr int64_t cMicrosecondsPerSecond = 1000000;

void PackDates(const Notation& n, unsigned char* b) {
  WriteBigEndian32(b + cDateTrueAt, DateToStoredSeconds(n.dateTrue));
  WriteBigEndian32(b + cDateFalseAt, DateToStoredSeconds(n.dateFalse));
  WriteBigEndian32(b + cDateChangedAt, DateToStoredSeconds(n.dateChanged));
  WriteBigEndian32(b + cDateAnalyzedAt, DateToStoredSeconds(n.dateAnalyzed));
}

void UnpackDatesAndState(Notation& n, const unsigned char* b) {
  // The whole flag byte is replaced, so flags set in memory since the record was packed are lost.
  n.location.flags = MessageFlags(b[cFlagsAt]);
  n.dateTrue = StoredSecondsToDate(ReadBigEndian32(b + cDateTrueAt));
  n.dateFalse = StoredSecondsToDate(ReadBigEndian32(b + cDateFalseAt));
  n.dateChanged = StoredSecondsToDate(ReadBigEndian32(b + cDateChangedAt));
  n.dateAnalyzed = StoredSecondsToDate(ReadBigEndian32(b + cDateAnalyzedAt));
  EvaluationState& s = n.state;
  s.actionFlags = b[cActionFlagsAt];
  s.status = b[cStatusAt];
  s.relevanceRunCount = ReadBigEndian16(b + cRelevanceRunCountAt);
  s.runCount = ReadBigEndian16(b + cRunCountAt);
  s.scriptLine = ReadBigEndian16(b + cScriptLineAt);
  s.startTime = Instant(static_cast<int64_t>(ReadBigEndian64(b + cStartTimeAt)));
  s.endLine = ReadBigEndian16(b + cEndLineAt);
  s.endTime = Instant(static_cast<int64_t>(ReadBigEndian64(b + cEndTimeAt)));
  s.distributionStart = Instant(static_cast<int64_t>(ReadBigEndian64(b + cDistributionStartAt)));
}
}  // namespace

// The round trip through StoredSecondsToDate is exact just for whole seconds from 0 to 4294967295.
// For example, 1500000 microseconds are stored as 1 and come back as 1000000.
uint32_t DateToStoredSeconds(const Instant& when) {
  return static_cast<uint32_t>(when.Microseconds() / cMicrosecondsPerSecond);
}

Instant StoredSecondsToDate(uint32_t seconds) { return Instant(int64_t(seconds) * cMicrosecondsPerSecond); }

// The date stands for the creation of the object until Unpack or Transfer replaces it with the
// stored one.
Notation::Notation() : dateChanged(Instant::Now()) {}

Notation::Notation(const uint32_t& key, const PersistentMessageLocationData& data)
    : id(key), dateChanged(Instant::Now()), location(data) {}

void Notation::SetInTrash(bool value) {
  location.flags.Set(MessageFlags::cInTrash, value);
  dateFalse = value ? Instant::Now() : Instant(0);
}

void Notation::SetRelevant(bool value) {
  if (value) {
    // The bit is added rather than assigned, so the kind bits survive into the new episode and the
    // kind need not be determined again.
    state.actionFlags |= EvaluationState::cStopped;
    state.status = 0;
    state.runCount = 0;
    state.distributionStart = Instant(0);
    location.flags.Set(MessageFlags::cRelevant, true);
    location.flags.Set(MessageFlags::cUserRead, false);
    dateTrue = Instant::Now();
  } else {
    location.flags.Set(MessageFlags::cRelevant, false);
    // dateTrue is left alone, so the two dates together still show when the last episode began and
    // ended.
    dateFalse = Instant::Now();
  }
}

void Notation::Pack(NotationBuffer& buffer) const {
  unsigned char* b = buffer.bytes;
  // Clearing first gives the reserved bytes a fixed value, so equal notations produce equal
  // records whatever the buffer held before.
  for (unsigned char& byte : buffer.bytes) byte = 0;
  b[cFlagsAt] = location.flags.bits;
  WriteBigEndian32(b + cStartAt, location.start);
  WriteBigEndian32(b + cEndAt, location.end);
  WriteBigEndian32(b + cParentDistanceAt, location.parentDistance);
  WriteBigEndian32(b + cIdAt, id);
  PackDates(*this, b);
  b[cActionFlagsAt] = state.actionFlags;
  b[cStatusAt] = state.status;
  WriteBigEndian16(b + cRelevanceRunCountAt, state.relevanceRunCount);
  WriteBigEndian16(b + cRunCountAt, state.runCount);
  WriteBigEndian16(b + cScriptLineAt, state.scriptLine);
  // Times are signed; the cast to unsigned keeps the bit pattern, and the helper that unpacks them
  // casts back, so negative values survive.
  WriteBigEndian64(b + cStartTimeAt, static_cast<uint64_t>(state.startTime.Microseconds()));
  WriteBigEndian16(b + cEndLineAt, state.endLine);
  WriteBigEndian64(b + cEndTimeAt, static_cast<uint64_t>(state.endTime.Microseconds()));
  WriteBigEndian64(b + cDistributionStartAt, static_cast<uint64_t>(state.distributionStart.Microseconds()));
}

void Notation::Unpack(const NotationBuffer& buffer) {
  const unsigned char* b = buffer.bytes;
  location.start = ReadBigEndian32(b + cStartAt);
  location.end = ReadBigEndian32(b + cEndAt);
  location.parentDistance = ReadBigEndian32(b + cParentDistanceAt);
  id = ReadBigEndian32(b + cIdAt);
  UnpackDatesAndState(*this, b);
}

void Notation::Transfer(const NotationBuffer& buffer) { UnpackDatesAndState(*this, buffer.bytes); }
