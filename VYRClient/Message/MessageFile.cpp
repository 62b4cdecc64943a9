/*
 * Tracks a site's content files against the disk by size and time, spreads their evaluation over
 * time and ties each one to its notation file. A file links itself into its site's list on
 * construction, and MessageFileLoop walks that list. FileInSync records the values that
 * FileChanged later compares with the disk. Destruction has a fixed order: advice-list entries
 * first, then the site's list, then the notation file, because writing notations back needs that
 * file. The position in the spread table is shared by the whole process, so successive files draw
 * different factors.
 */
#include "VYRClient/Message/MessageFile.h"

#include <cstdlib>
#include <string>

#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Notation/NotationFile.h"

namespace {
// Spreads the period boundaries of successive files over a third of their period.
constexpr int32_t cSpreadTable[] = {0, 32, 16, 8, 24, 4, 20, 12, 28, 2, 26, 6,  10, 22, 18, 14, 30,
                                    1, 17, 31, 7, 21, 3, 27, 13, 19, 5, 29, 15, 9,  25, 11, 23};
constexpr unsigned cSpreadTableSize = sizeof cSpreadTable / sizeof cSpreadTable[0];
static_assert(cSpreadTableSize == 33, "the spread table has 33 entries");
unsigned spreadPosition = 0;

void TraceFailure(const char* what, const MessageFile& file) {
  EMsg::DebugMessage((std::string(what) + " " + file.Location().FullPathName()).c_str());
}

// Drops the file's free cached notations without writing them back.
void DropCachedNotations(AdviceList& list, const MessageFile& file) {
  // Existing is used so that a file destroyed after shut-down does not create a cache just to
  // empty it.
  NotationCache* cache = NotationCache::Existing();
  if (!cache) return;
  for (unsigned long i = 0; i < list.Count(); ++i) {
    CachedNotation* cached = list[i].cachedNotation;
    if (list[i].file == &file && cached && cached->referenceCount == 0) cache->DiscardCachedNotation(cached);
  }
}
}  // namespace

// Successive calls step through the table and wrap after 33. The first call gives 0 to 4 and the
// second 320 to 324, the highest range, so a file's offset stays below a third of its period.
int32_t GetSpreadFactor() {
  int32_t entry = cSpreadTable[spreadPosition];
  spreadPosition = (spreadPosition + 1) % cSpreadTableSize;
  return entry * 10 + std::rand() % 5;
}

void ResetSpreadFactorForTests() { spreadPosition = 0; }

MessageFile::MessageFile(Site& site, const FileLocation& location, uint32_t size, const Instant& time)
    : OpenFileCache(location), site(&site), recordedSize(size), recordedTime(time), missing(false) {
  LinkInto(site);
}

// Zero size and time make UnparsedFile true until FileInSync records real values.
MessageFile::MessageFile(Site& site, const FileLocation& location)
    : OpenFileCache(location), site(&site), recordedSize(0), recordedTime(0), missing(true) {
  LinkInto(site);
}

void MessageFile::LinkInto(Site& owner) {
  next = owner.firstFile;
  owner.firstFile = this;
}

MessageFile::~MessageFile() {
  // No entry may outlive the file it points at.
  try {
    AdviceList::TheAdviceList().RemoveFileEntries(*this);
  } catch (...) {
    // A notation that cannot be written back would keep its entry: it goes unwritten, as
    // its notation file goes with this file.
    TraceFailure("Could not write back the notations of", *this);
    try {
      DropCachedNotations(AdviceList::TheAdviceList(), *this);
      AdviceList::TheAdviceList().RemoveFileEntries(*this);
    } catch (...) {
      TraceFailure("Could not remove the entries of", *this);
    }
  }
  if (site) {
    // Walking the addresses of the links makes removing the first file and a later one the same
    // case.
    for (MessageFile** link = &site->firstFile; *link; link = &(*link)->next) {
      if (*link == this) {
        *link = next;
        break;
      }
    }
  }
  try {
    DeleteNotationFile(true);
  } catch (...) {
    TraceFailure("Could not delete the notation file of", *this);
    // DeleteNotationFile threw before reaching its own delete, so the object still exists and is
    // freed here.
    delete notationFile;
    notationFile = nullptr;
  }
}

bool MessageFile::FileChanged() {
  FileItem item;
  if (!item.TryToGet(location) || !item.IsFile()) throw MessageFileError(this);
  // The recorded size is unsigned 32-bit: compare in 64 bits so that a large file is not
  // mistaken for another size.
  return uint64_t(item.Length()) != uint64_t(recordedSize) || item.ModificationTime() != recordedTime;
}

void MessageFile::FileInSync() {
  try {
    FileItem item(location);
    // Tested before the cast below, which keeps just the low 32 bits: a length of 4294967296 would
    // be recorded as 0.
    if (uint64_t(item.Length()) > cLargestReadableLength) throw MessageFileError(this);
    recordedSize = static_cast<uint32_t>(item.Length());
    recordedTime = item.ModificationTime();
  } catch (const MessageFileError&) {
    throw;
  } catch (...) {
    throw MessageFileError(this);
  }
}

NotationFile& MessageFile::GetNotationFile() {
  if (!notationFile) notationFile = new NotationFile(*this, GetNotationFileLocation());
  return *notationFile;
}

FileLocation MessageFile::GetNotationFileLocation() const {
  return StoragePath::GetNotationFileLocation(site->notationFolder, location);
}

FileLocation MessageFile::GetTempNotationFileLocation() const {
  return StoragePath::GetTempNotationFileLocation(site->notationFolder, location);
}

void MessageFile::DeleteNotationFile(bool remove) {
  if (!notationFile) return;
  if (remove) {
    notationFile->RealClose();
    FileUtilities::ForceNonexistence(notationFile->Location());
  }
  delete notationFile;
  notationFile = nullptr;
}

void MessageFile::SetEvaluationPeriod(TimeInterval p0, TimeInterval p1, TimeInterval lastPassStart) {
  // The factor is drawn once and then kept. A first period under one second gets 0 and uses up no
  // table entry.
  if (spreadFactor == cNoSpreadFactor) spreadFactor = p0 < TimeInterval::Second() ? 0 : GetSpreadFactor();
  // 128 bits: periods reach 2^63 microseconds, so the product overflows 64.
  __int128 product = static_cast<__int128>(p0.Microseconds()) * spreadFactor / 1000;
  // With a period of one hour and a factor of 322, 3600000000 * 322 / 1000 gives 1159200000
  // microseconds, an offset of 19 minutes 19.2 seconds.
  spreadOffset = TimeInterval(product < 0 ? 0 : static_cast<int64_t>(product));
  period0 = p0;
  period1 = p1;
  lastPass = lastPassStart;
}

// The spread factor stays, so the next SetEvaluationPeriod places the file at the same fraction of
// its period.
void MessageFile::ResetEvaluationPeriod() { period0 = period1 = lastPass = spreadOffset = TimeInterval::Zero(); }

void MessageFileLoop::Start(Site* site) { current = site ? site->firstFile : nullptr; }

MessageFileLoop::MessageFileLoop(const SiteLoop& sites) { Start(sites.Current()); }

void MessageFileReadingPath::Read(unsigned long offset, char* buffer, unsigned long length) const {
  // A new reader for each call makes the offset absolute, independent of earlier reads. It works
  // on the file's own path object, so the file must be open.
  FileReader reader(file->Path(), offset);
  reader >> Data(buffer, length);
}
