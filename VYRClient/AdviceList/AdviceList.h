// AdviceList: the process-wide index of every message of every content file of every
// site, one MessageLocation each. An entry's position, its advice-list index, names the
// message throughout the agent. The entries of one message file are contiguous, in the
// order the messages start in the file, its outermost message first; a parent precedes
// its children. Entries are made by the content receivers while a file is read, rebuilt
// from notations when a site is loaded, and removed file by file (Problematic). Main
// thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "ExtensibleArray.h"
#include "Platform/GuardReceiver/GuardReceiverBase.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "VYRClient/AdviceList/MessageLocation.h"

class AdviceListReceiver;
class NotationHolder;

class AdviceList {
public:
  static constexpr unsigned cInlineEntries = 20;
  static constexpr uint32_t cNoIndex = 0xFFFFFFFFu;
  static constexpr uint32_t cProgressEvery = 10;  // NewAdviceEnd calls between progress notes

  static AdviceList& TheAdviceList();
  // Destroys the list, every entry last first.
  static void ReleaseAll();

  AdviceList() = default;
  AdviceList(const AdviceList&) = delete;
  AdviceList& operator=(const AdviceList&) = delete;

  const MessageLocation& operator[](unsigned long index) const { return entries[index]; }
  MessageLocation& operator[](unsigned long index) { return entries[index]; }
  unsigned long Count() const { return entries.Count(); }

  // The index of the file's first entry, or the number of entries when it has none;
  // stored in the file as its first index.
  unsigned long StartFile(MessageFile& file);
  void NewAdviceStart(MessageFile& file, unsigned long index, const Range<unsigned long>& range,
                      unsigned long parentIndex, bool relevant, bool leaf, bool urgent,
                      const InspectionFingerprint& fingerprint);
  void NewAdviceEnd(unsigned long index, unsigned long endOffset, uint32_t id);
  void AdviceStart(MessageFile& file, unsigned long index, const Range<unsigned long>& range, unsigned long parentIndex,
                   bool leaf, bool urgent, const InspectionFingerprint& fingerprint);
  void AdviceEnd(unsigned long index, unsigned long endOffset, MessageFlags flags, uint32_t id);
  void AdviceTransferEnd(const NotationHolder& holder, unsigned long index, unsigned long endOffset, uint32_t id,
                         bool urgent);
  void RestoreAdvice(MessageFile& file, uint32_t sequence, const Range<unsigned long>& range, uint32_t parentDistance,
                     MessageFlags flags, const InspectionFingerprint& fingerprint, uint32_t id);

  void UpdateRelevance(MessageLocation& location, const GuardResult& result);
  void EasyBackgroundAdvice(MessageFile& file, unsigned long index, bool relevant,
                            const InspectionFingerprint& fingerprint);
  void SetUserRead(unsigned long index, bool value) { entries[index].SetUserRead(value); }
  void SetUserNotify(unsigned long index, bool value) { entries[index].SetUserNotify(value); }
  void SetBitBucket(unsigned long index, bool value) { entries[index].SetBitBucket(value); }
  void SetInTrash(unsigned long index, bool value, bool userInterface) {
    entries[index].SetInTrash(value, userInterface);
  }
  void SetInDisplay(unsigned long index, bool value);
  // The message's subject; empty when it has none.
  Stringy GetWindowTitle(unsigned long index);
  // Leaves neither in the trash nor in the bit bucket: all of them, the relevant ones,
  // and the relevant ones not read.
  void GetCounts(unsigned long& relevant, unsigned long& unread, unsigned long& total) const;
  void GetCounts(const Site* site, unsigned long& relevant, unsigned long& unread, unsigned long& total) const;
  void InvalidateFingerprints();
  // Writes back every dirty cached notation of the site's entries.
  void FlushDirty(const Site& site);
  // Re-evaluates at once the first leaf of the site, complete and relevant, whose key is
  // the id; nothing for a null site or id 0. A message file that is gone or changed is
  // made problematic and the entry's relevance stays; other failures pass on.
  void EvaluateSorvelRelevance(const Site* site, unsigned long id);
  // The same for the site of that gather URL and the id text read as a key, any leaf of
  // the site whatever its flags: an analysis whose answers changed names this message.
  void EvaluateSorvelRelevance(ConstData siteURL, ConstData idText);
  // Removes the file's entries and marks it missing, once; the flag is unused.
  void Problematic(MessageFile& file, bool = false);
  // Removes the file's entries whatever its missing flag says (a file about to be
  // destroyed, or one whose read failed half-way).
  void RemoveFileEntries(MessageFile& file);

  // Reads the receiver's file completely: false on a stop request between two chunks
  // (the entries read so far stay); any failure becomes MessageFileError for the file,
  // after the entries it made are removed.
  bool ReadAdviceFile(AdviceListReceiver& receiver);
  // First read of a new or changed file, evaluating its messages.
  bool NewAdviceFile(MessageFile& file, unsigned long progressBase);
  // Called while a failure of reading the file is handled: a FormatError (bytes that are
  // no content file, or one nested too deeply) gets a trace line naming the file.
  static void TraceFormatError(const MessageFile& file);

  bool changed = false;
  uint32_t progressBase = 0;
  uint32_t currentIndex = cNoIndex;

private:
  unsigned long FirstIndexOf(const MessageFile& file) const;
  // The first entry of the site with every flag bit of `required` whose key is the id.
  void ReEvaluate(const Site* site, unsigned long id, uint8_t required);

  ExtensibleArray<MessageLocation, cInlineEntries> entries;
};
