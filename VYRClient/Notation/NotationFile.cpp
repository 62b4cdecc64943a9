/*
 * Stores one content file's notations as packed records addressed by index, and copies them in
 * bulk to and from a larger stream. Write and Read hold a reference on the open file just for the
 * transfer, while recordCount, not the file's length, says how many records count.
 * RestoreNotations first puts the saved block on disk, then either lists its records or re-reads
 * the content with a NotationHolder carrying the old state over.
 */
#include "VYRClient/Notation/NotationFile.h"

#include <cstring>
#include <string>

#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/MergeAdvisoryReceiver.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Notation/NotationHolder.h"

NotationFile* NotationFile::list = nullptr;

namespace {
constexpr uint64_t cRecordBytes = NotationBuffer::cBytes;
constexpr uint64_t cRunBytes = NotationFile::cRunRecords * cRecordBytes;

// Widened before multiplying, so the product is formed in 64 bits even where unsigned long has 32;
// index 3 gives 240.
uint64_t RecordOffset(unsigned long index) { return uint64_t(index) * cRecordBytes; }

uint32_t ReadCount(FileReader& reader) {
  unsigned char count[4];
  reader >> Data(count, sizeof count);
  return ReadBigEndian32(count);
}
}  // namespace

NotationFile::NotationFile(MessageFile& file, const FileLocation& location)
    : OpenReadWriteFileCache(location, AdviceFileTypes::Notation()), messageFile(&file), next(list) {
  list = this;
}

NotationFile::~NotationFile() {
  // Walking the links rather than the objects lets the head be unlinked like any other entry.
  // ReleaseAll relies on this: each delete moves list on to the next object, which ends its loop.
  for (NotationFile** link = &list; *link; link = &(*link)->next) {
    if (*link == this) {
      *link = next;
      break;
    }
  }
  if (messageFile && messageFile->notationFile == this) messageFile->notationFile = nullptr;
}

NotationFile* NotationFile::Find(const FileLocation& location) {
  for (NotationFile* file = list; file; file = file->next) {
    if (file->Location() == location) return file;
  }
  return nullptr;
}

void NotationFile::ReleaseAll() {
  while (list) delete list;
}

void NotationFile::New(Notation&, unsigned long index) {
  // The count only grows here: index 4 with a count of 2 makes it 5, and a lower index leaves it
  // alone.
  if (recordCount <= index) recordCount = static_cast<uint32_t>(index + 1);
}

void NotationFile::Write(const Notation& notation, unsigned long index) {
  if (recordCount <= index) recordCount = static_cast<uint32_t>(index + 1);
  NotationBuffer buffer;
  notation.Pack(buffer);
  OpenNotationFile open(*this);
  FileWriter writer(Path(), RecordOffset(index));
  writer << ConstData(buffer.bytes, sizeof buffer.bytes);
}

void NotationFile::Read(Notation& notation, unsigned long index) {
  NotationBuffer buffer;
  {
    OpenNotationFile open(*this);
    FileReader reader(Path(), RecordOffset(index));
    reader >> Data(buffer.bytes, sizeof buffer.bytes);
  }
  notation.Unpack(buffer);
}

void NotationFile::WriteNotations(FileWriter& writer) {
  NotationCache::TheNotationCache().ReleaseAll(*this);
  unsigned char count[4];
  WriteBigEndian32(count, recordCount);
  writer << ConstData(count, sizeof count);
  OpenNotationFile open(*this);
  static unsigned char run[cRunBytes];
  FileReader reader(Path(), 0);
  bool cutShort = false;
  // With 120 records, 9600 bytes are left and go out as runs of 4080, 4080 and 1440.
  for (uint64_t left = uint64_t(recordCount) * cRecordBytes; left > 0;) {
    size_t length = static_cast<size_t>(left < cRunBytes ? left : cRunBytes);
    // A file cut short reads as zero records past its end, as the holes Write leaves do,
    // so one damaged file does not keep its whole site from being saved.
    Buffer into(run, length);
    reader.ReadUntilFull(into);
    size_t got = into.Written().Length();
    if (got < length) {
      // The static buffer may still hold an earlier run, so the unread tail must be cleared or old
      // records would be saved again.
      std::memset(run + got, 0, length - got);
      cutShort = true;
    }
    writer << ConstData(run, length);
    left -= length;
  }
  if (cutShort)
    EMsg::DebugMessage((std::string("Notation file shorter than its records: ") + Location().FullPathName()).c_str());
}

void NotationFile::ReadNotations(FileReader& reader) {
  recordCount = ReadCount(reader);
  OpenNotationFile open(*this);
  static unsigned char run[cRunBytes];
  FileWriter writer(Path(), 0);
  for (uint64_t left = uint64_t(recordCount) * cRecordBytes; left > 0;) {
    size_t length = static_cast<size_t>(left < cRunBytes ? left : cRunBytes);
    // Unlike ReadUntilFull in WriteNotations, this raises the file layer's error when the block
    // ends early.
    reader >> Data(run, length);
    writer << ConstData(run, length);
    left -= length;
  }
}

void NotationFile::SkipNotations(FileReader& reader) {
  static unsigned char run[cRunBytes];
  for (uint64_t left = uint64_t(ReadCount(reader)) * cRecordBytes; left > 0;) {
    size_t length = static_cast<size_t>(left < cRunBytes ? left : cRunBytes);
    reader >> Data(run, length);
    left -= length;
  }
}

void NotationFile::RestoreNotations(MessageFile& file, FileReader& reader, AdviceList& list) {
  NotationCache::TheNotationCache().ReleaseAll(file);
  NotationFile& notations = file.GetNotationFile();
  // Needed for unchanged and changed files alike: it moves the reader past the block, and the
  // holder below sets aside the very file written here.
  notations.ReadNotations(reader);
  if (!file.FileChanged()) {
    list.StartFile(file);
    // An outer reference over the loop, so the Open and Close in each Read only count up and down.
    OpenNotationFile open(notations);
    for (uint32_t i = 0; i < notations.recordCount; ++i) {
      Notation record;
      notations.Read(record, i);
      list.RestoreAdvice(file, i, Range<unsigned long>(record.location.start, record.location.end),
                         record.location.parentDistance, record.location.flags, cNoFingerprint, record.id);
    }
    return;
  }
  // A changed file is read again now; one that cannot be read keeps its old notations
  // (the holder puts them back) and stays missing, so a later pass merges it.
  try {
    // Commit is reached only when ReadAdviceFile returns. An exception skips it, and the holder's
    // destructor puts the old file back while unwinding, before the handler runs.
    NotationHolder holder(file);
    MergeAdvisoryReceiver receiver(holder, list, file);
    list.ReadAdviceFile(receiver);
    holder.Commit();
    file.SetFileMissing(false);
  } catch (const MessageFileError&) {
    file.SetFileMissing(true);
    EMsg::DebugMessage(
        (std::string("Could not re-read changed content file ") + file.Location().FullPathName()).c_str());
  }
}
