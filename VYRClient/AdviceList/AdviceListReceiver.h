// AdviceListReceiver: a DigestReceiver that builds the advice-list entries of one
// message file: it knows each message's advice-list index and its parent's while the
// file is read. The derived receivers make the entries: NewAdvisoryReceiver on a first
// read (evaluating relevance), MergeAdvisoryReceiver and MergeBackgroundReceiver on a
// re-read that carries old notations over, OldAdvisoryReceiver from the notations alone.
//
// A message's key is its "x-sorvel-id" read as decimal, or, when that is 0, the CRC-32
// of its "subject" and "x-relevant-when" values and, for a leaf whose body nobody else
// consumes, its body lines; a container's key is fixed when its header ends, so its
// nested messages do not change it.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Checksums/ChecksumReceiver.h"
#include "Platform/Universe/Time/Stopwatch.h"
#include "VYRClient/AdviceList/DigestReceiver.h"

class AdviceList;
class MessageFile;

class AdviceListReceiver : public DigestReceiver {
public:
  static constexpr unsigned long cValueBytes = 256;
  static constexpr unsigned long cShortValueBytes = 32;
  static constexpr unsigned long cSiteContextBytes = 1024;

  explicit AdviceListReceiver(AdviceList& list);

  virtual void StartFile(MessageFile& newFile);
  virtual void EndFile() {}
  virtual void ReleaseAll() {}
  virtual void Commit() {}
  virtual void ClearCaches() {}

  void Reset() override;
  void Start(unsigned long offset) override;
  LineReceiver& StartBody(unsigned long offset) override;
  void ReceiveEnd(unsigned long offset) override;

  MessageFile& File() const { return *file; }
  unsigned long AdviceListIndex() const { return currentIndex; }
  unsigned long ParentAdviceListIndex() const { return parentIndex; }
  bool ParentIsRelevant() const;

  // Blanks skipped; 0 for an empty text, any other byte, or a value reaching 0xFFFFFFFF.
  static uint32_t ConstDataToUint32(ConstData text);
  // The leading digits; 0 for none or a value above 255.
  static uint8_t ConstDataToUint8(ConstData text);

  // The engine context every guard receiver evaluates under.
  static InspectorContext* context;
  // Measures the background time.
  static Stopwatch backgroundTimer;
  // The background time: the timer's elapsed time, plus what tests added.
  static TimeInterval BackgroundTime();
  // For tests: moves the background time on without waiting.
  static void AdvanceBackgroundTimeForTests(TimeInterval interval);
  // For tests: the process-wide reading state as at start.
  static void ResetForTests();

protected:
  // The message's key from the id text, or from the checksum when that gives 0.
  static uint32_t KeyOf(const Buffer& idText, ChecksumReceiver& checksum);
  // A container's key and urgency are taken when its header ends and kept in its entry.
  uint32_t EndingKey(const Buffer& idText, ChecksumReceiver& checksum) const;
  // After a call in the middle of the read that may have removed another file's entries
  // (a message evaluated at once whose file is gone): the indices follow this file's
  // entries down the list. MessageFileError for this file when its own entries went.
  void FollowFileEntries();

  unsigned char valueBytes[cValueBytes];
  Buffer value;
  MessageFile* file = nullptr;
  uint32_t resetCount = 0;
  unsigned long nextParentIndex = 0;
  unsigned long parentIndex = 0;
  uint32_t containerDepth = 0;
  uint32_t started = 0;
  uint32_t ended = 0;
  unsigned long firstIndex = 0;
  unsigned long currentIndex = 0;
  AdviceList& list;

  static bool gotStart;
};

// A fixed value buffer with its storage.
template <unsigned long N>
struct FieldValue {
  FieldValue() : buffer(bytes, N) {}
  FieldValue(const FieldValue&) = delete;
  void Clear() { buffer.Reset(); }
  ConstData Text() const { return buffer.Written(); }
  bool Empty() const { return buffer.Written().Length() == 0; }
  unsigned char bytes[N];
  Buffer buffer;
};
