/*
 * Keeps the advice-list entries through their life. During a read, a start method adds an
 * incomplete entry, and the matching end method finds it again by index to fill in range, id and
 * flags; restored entries arrive complete. Re-evaluation later changes relevance and fingerprint
 * in place. Removing a file closes the gap in the array, so an index or entry reference held
 * across a removal may name another message. NewAdviceFile drives a first read through
 * ReadAdviceFile, which takes the file's entries out again when the read fails.
 */
#include "VYRClient/AdviceList/AdviceList.h"

#include <exception>

#include "Platform/Universe/Files/FileReadingLoop.h"
#include "Platform/Universe/URLs/URL.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceListMaker.h"
#include "VYRClient/AdviceList/NewAdvisoryReceiver.h"
#include "VYRClient/AdviceList/RelevantMessage.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Message/MessageCache.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Notation/NotationHolder.h"
#include "VYRClient/ServiceLoop/UIConnect.h"

namespace {
AdviceList* theAdviceList = nullptr;
uint32_t newAdviceEndCalls = 0;
constexpr size_t cReadChunkBytes = 1024;
}  // namespace

AdviceList& AdviceList::TheAdviceList() {
  if (!theAdviceList) theAdviceList = new AdviceList;
  return *theAdviceList;
}

void AdviceList::ReleaseAll() {
  // The pointer is cleared before the delete, so code run by the entries' destructors cannot reach
  // the dying list through TheAdviceList; a call then would make a new one.
  AdviceList* list = theAdviceList;
  theAdviceList = nullptr;
  delete list;
  newAdviceEndCalls = 0;
}

unsigned long AdviceList::FirstIndexOf(const MessageFile& file) const {
  unsigned long count = Count();
  // The index the file keeps is right unless entries were added or removed since: the
  // file's run starts there when the entry is its first and the one before is another
  // file's. Otherwise the list is searched.
  unsigned long kept = file.firstIndex;
  if (kept < count && entries[kept].file == &file && entries[kept].sequence == 0 &&
      (kept == 0 || entries[kept - 1].file != &file))
    return kept;
  for (unsigned long i = 0; i < count; ++i) {
    if (entries[i].file == &file) return i;
  }
  return count;
}

// For a file without entries this is the position its first entry will take. The start methods
// subtract it to get sequences, so it must be called before them.
unsigned long AdviceList::StartFile(MessageFile& file) {
  unsigned long first = FirstIndexOf(file);
  file.firstIndex = static_cast<uint32_t>(first);
  return first;
}

void AdviceList::NewAdviceStart(MessageFile& file, unsigned long index, const Range<unsigned long>& range,
                                unsigned long parentIndex, bool relevant, bool leaf, bool urgent,
                                const InspectionFingerprint& fingerprint) {
  // Positions are stored as differences, so they stay valid when the whole file moves down the
  // list. With firstIndex 40, index 43 and parentIndex 41 the sequence is 3 and the parent
  // distance 2. The index must be where the new entry lands, as NewAdviceEnd looks it up there.
  MessageLocation& entry = entries.Allocate(file, static_cast<uint32_t>(index - file.firstIndex), range,
                                            static_cast<uint32_t>(index - parentIndex), fingerprint);
  entry.flags = MessageFlags(false, false, false, relevant, leaf, false, urgent);
}

void AdviceList::NewAdviceEnd(unsigned long index, unsigned long endOffset, uint32_t id) {
  // The count runs on across files: calls 1, 11, 21 and so on report. The offset is relative to
  // the file, so offset 300 with base 5000 reports 5300.
  if (newAdviceEndCalls++ % cProgressEvery == 0) UIConnect::ProgressSetAmount(endOffset + progressBase);
  MessageLocation& entry = entries[index];
  entry.id = id;
  entry.flags.Set(MessageFlags::cComplete, true);
  entry.NewAdviceEnd(endOffset, id);
}

void AdviceList::AdviceStart(MessageFile& file, unsigned long index, const Range<unsigned long>& range,
                             unsigned long parentIndex, bool leaf, bool urgent,
                             const InspectionFingerprint& fingerprint) {
  MessageLocation& entry = entries.Allocate(file, static_cast<uint32_t>(index - file.firstIndex), range,
                                            static_cast<uint32_t>(index - parentIndex), fingerprint);
  entry.flags = MessageFlags(false, false, false, false, leaf, false, urgent);
}

void AdviceList::AdviceEnd(unsigned long index, unsigned long endOffset, MessageFlags flags, uint32_t id) {
  MessageLocation& entry = entries[index];
  entry.range.end = endOffset;
  flags.Set(MessageFlags::cComplete, true);
  entry.flags = flags;
  entry.id = id;
}

void AdviceList::AdviceTransferEnd(const NotationHolder& holder, unsigned long index, unsigned long endOffset,
                                   uint32_t id, bool urgent) {
  MessageLocation& entry = entries[index];
  entry.range.end = endOffset;
  // The holder's flags replace the whole set made by AdviceStart, so the caller's urgency and
  // completeness have to be put in before the assignment.
  MessageFlags flags = holder.TransferNotation(*entry.file, id, entry.sequence, entry.Persistent());
  flags.Set(MessageFlags::cUrgent, urgent);
  flags.Set(MessageFlags::cComplete, true);
  entry.flags = flags;
  entry.id = id;
}

void AdviceList::RestoreAdvice(MessageFile& file, uint32_t sequence, const Range<unsigned long>& range,
                               uint32_t parentDistance, MessageFlags flags, const InspectionFingerprint& fingerprint,
                               uint32_t id) {
  MessageLocation& entry = entries.Allocate(file, sequence, range, parentDistance, fingerprint);
  flags.Set(MessageFlags::cComplete, true);
  entry.flags = flags;
  entry.id = id;
}

void AdviceList::UpdateRelevance(MessageLocation& location, const GuardResult& result) {
  // Only a flip raises changed, while the fingerprint is stored either way, since it may differ
  // although the outcome is the same.
  if (result.relevant != location.flags.Relevant()) {
    location.SetRelevant(result.relevant);
    changed = true;
  }
  location.fingerprint = result.fingerprint;
}

void AdviceList::EasyBackgroundAdvice(MessageFile&, unsigned long index, bool relevant,
                                      const InspectionFingerprint& fingerprint) {
  GuardResult result;
  result.relevant = relevant;
  result.fingerprint = fingerprint;
  UpdateRelevance(entries[index], result);
}

void AdviceList::SetInDisplay(unsigned long index, bool value) {
  uint8_t& display = entries[index].display;
  // Only bit 0 is touched, so the other bits of display survive: 6 becomes 7 when set and 6 again
  // when cleared.
  display = static_cast<uint8_t>(value ? display | 1 : display & ~1);
}

Stringy AdviceList::GetWindowTitle(unsigned long index) {
  MessageReference message(entries[index]);
  const char* subject = message->Subject();
  return Stringy(subject ? subject : "");
}

void AdviceList::GetCounts(unsigned long& relevant, unsigned long& unread, unsigned long& total) const {
  GetCounts(nullptr, relevant, unread, total);
}

void AdviceList::GetCounts(const Site* site, unsigned long& relevant, unsigned long& unread,
                           unsigned long& total) const {
  relevant = unread = total = 0;
  for (unsigned long i = 0; i < Count(); ++i) {
    const MessageLocation& entry = entries[i];
    if (site && entry.file->site != site) continue;
    MessageFlags flags = entry.flags;
    // Each count narrows the one before: with five leaves left, three of them relevant and one of
    // those read, total is 5, relevant 3 and unread 2.
    if (!flags.Leaf() || flags.InTrash() || flags.BitBucket()) continue;
    ++total;
    if (flags.Relevant()) {
      ++relevant;
      if (!flags.UserRead()) ++unread;
    }
  }
}

void AdviceList::InvalidateFingerprints() {
  for (unsigned long i = 0; i < Count(); ++i) entries[i].fingerprint = cNoFingerprint;
}

void AdviceList::FlushDirty(const Site& site) {
  for (unsigned long i = 0; i < Count(); ++i) {
    const MessageLocation& entry = entries[i];
    if (entry.file->site == &site && entry.cachedNotation && entry.cachedNotation->dirty) entry.cachedNotation->Flush();
  }
}

void AdviceList::EvaluateSorvelRelevance(const Site* site, unsigned long id) {
  if (site == nullptr || id == 0) return;
  ReEvaluate(site, id, MessageFlags::cLeaf | MessageFlags::cComplete | MessageFlags::cRelevant);
}

void AdviceList::EvaluateSorvelRelevance(ConstData siteURL, ConstData idText) {
  uint32_t id = AdviceListReceiver::ConstDataToUint32(idText);
  const Site* site = Site::FindSite(URL(siteURL));
  if (site == nullptr || id == 0) return;
  ReEvaluate(site, id, MessageFlags::cLeaf);
}

void AdviceList::ReEvaluate(const Site* site, unsigned long id, uint8_t required) {
  for (unsigned long i = 0; i < Count(); ++i) {
    MessageLocation& entry = entries[i];
    if (entry.file->site != site || (entry.flags.bits & required) != required || entry.id != id) continue;
    // Taken out of the entry beforehand: Problematic removes the file's entries, after which the
    // reference could name another message or a released slot.
    MessageFile* file = entry.file;
    try {
      RelevantMessage message(i, entry);
      UpdateRelevance(entry, message.result);
    } catch (const MessageFileError&) {
      Problematic(*file);
    }
    // Stops at the first match; after Problematic the entries have also shifted under i.
    return;
  }
}

// The UI hears of the closing while the entries still exist. The missing flag is set before the
// removal, so it holds even if that throws, and a repeated call returns at once.
void AdviceList::Problematic(MessageFile& file, bool) {
  if (file.missing) return;
  UIConnect::MessageFileClosing(file);
  file.missing = true;
  RemoveFileEntries(file);
}

void AdviceList::RemoveFileEntries(MessageFile& file) {
  unsigned long first = FirstIndexOf(file);
  unsigned long count = Count();
  if (first == count) return;
  // A notation that cannot be written back must not keep its entry alive: the entries go
  // in any case (each traces what it could not write) and the failure is passed on after.
  std::exception_ptr failure;
  if (NotationCache* cache = NotationCache::Existing()) {
    try {
      cache->ReleaseAll(file);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  MessageCache::TheMessageCache().ReleaseAll(file);
  unsigned long end = first;
  while (end < count && entries[end].file == &file) ++end;
  // Told before the move, while the indices still mean the old positions; end is one past the last
  // removed entry.
  UIConnect::RemoveAdviceIndices(static_cast<int>(first), static_cast<int>(end));
  unsigned long run = end - first;
  // Ascending order keeps each source intact until it is moved. With first 2, end 5 and count 9,
  // run is 3: entries 5 to 8 go to 2 to 5, and the last three slots are released.
  for (unsigned long from = end; from < count; ++from) {
    MessageLocation& moved = entries[from - run];
    MessageLocation::Transfer(entries[from], moved);
    // The files behind the gap start lower now.
    if (moved.sequence == 0) moved.file->firstIndex = static_cast<uint32_t>(from - run);
  }
  entries.Release(run);
  changed = true;
  if (failure) std::rethrow_exception(failure);
}

bool AdviceList::ReadAdviceFile(AdviceListReceiver& receiver) {
  MessageFile& file = receiver.File();
  AdviceListMaker maker(receiver);
  try {
    // Opened outside the second try block, so a failed Open is reported without the Close and the
    // removal done there.
    file.Open();
  } catch (...) {
    throw MessageFileError(&file);
  }
  try {
    // Offsets and ranges are 32-bit: a longer file could only be indexed wrongly.
    if (file.Path().Length() > MessageFile::cLargestReadableLength) throw MessageFileError(&file);
    unsigned char chunk[cReadChunkBytes];
    maker.Start();
    for (FileReadingLoop loop(Data(chunk, sizeof chunk), file.Path(), 0); loop.Unfinished(); ++loop) {
      // Stopping skips End and FileInSync, so the receiver is not committed.
      if (ControlManager::The().GetStopRequest()) {
        file.Close();
        return false;
      }
      maker.Receive(loop.Current());
    }
    maker.End();
    file.FileInSync();
  } catch (...) {
    TraceFormatError(file);
    file.Close();
    // Half a file's entries would be taken for the whole file.
    try {
      RemoveFileEntries(file);
    } catch (...) {
    }
    throw MessageFileError(&file);
  }
  file.Close();
  return true;
}

void AdviceList::TraceFormatError(const MessageFile& file) {
  try {
    // Rethrows the exception the caller is handling, to sort it by type; called with none in
    // flight, this would terminate the program.
    throw;
  } catch (const FormatError&) {
    EMsg::DebugMessage("Content file format error: ", file.Location().FullPathName());
  } catch (...) {
  }
}

bool AdviceList::NewAdviceFile(MessageFile& file, unsigned long base) {
  NewAdvisoryReceiver::ResetEvaluationTimes();
  progressBase = static_cast<uint32_t>(base);
  // Taken before the first message is evaluated, so the evaluation period is given the start of
  // the pass and not its end.
  TimeInterval passStart = AdviceListReceiver::BackgroundTime();
  NewAdvisoryReceiver receiver(*this, file);
  bool done = ReadAdviceFile(receiver);
  file.missing = false;
  file.SetEvaluationPeriod(NewAdvisoryReceiver::GetNextEvaluationTimeInterval0(),
                           NewAdvisoryReceiver::GetNextEvaluationTimeInterval1(), passStart);
  return done;
}
