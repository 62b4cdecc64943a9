/*
 * Keeps old notations within reach while content is read again, and undoes the exchange unless it
 * is committed. Building an item flushes cached notations, tables the old leaf records and renames
 * the notation file, so new records go into a fresh one. TransferNotation looks keys up in the
 * items and marks what it finds; TransferRemaining reports entries left unmarked. The destructor
 * deletes the set-aside file after a commit or when the item has lost its message file, and
 * otherwise moves it back.
 */
#include "VYRClient/Notation/NotationHolder.h"

#include <algorithm>
#include <string>

#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Notation/NotationFile.h"

namespace {
constexpr uint64_t cRecordBytes = NotationBuffer::cBytes;

void Trace(const std::string& text) { EMsg::DebugMessage(text.c_str()); }

// Reads one record; past the end of the file the bytes read as zero, as the holes a
// write beyond the end leaves do. The file layer's errors pass on.
void ReadRecord(const FileReadingPath& path, uint32_t index, NotationBuffer& buffer) {
  FileReader reader(path, uint64_t(index) * cRecordBytes);
  Buffer into(buffer.bytes, sizeof buffer.bytes);
  reader.ReadUntilFull(into);
  // With a file of 200 bytes, record 2 starts at 160: 40 bytes are read and the other 40 are
  // zeroed here.
  for (unsigned char* at = into.Current(); at < buffer.bytes + sizeof buffer.bytes; ++at) *at = 0;
}

bool BelongsToItsSite(const MessageFile* file) {
  if (!file || !file->site) return false;
  for (MessageFileLoop files(file->site); files.Unfinished(); ++files) {
    if (files.Current() == file) return true;
  }
  return false;
}
}  // namespace

NotationHolderItem::NotationHolderItem(MessageFile& messageFile, bool deleteMark)
    : setAside(messageFile.GetTempNotationFileLocation()), file(&messageFile), deleteMark(deleteMark) {
  // Whatever the cache still holds for this file goes to disk first, or the set-aside
  // file would miss it; free entries leave the cache, so none writes into the new file.
  AdviceList& list = AdviceList::TheAdviceList();
  for (unsigned long i = 0; i < list.Count(); ++i) {
    const MessageLocation& location = list[i];
    if (location.file == &messageFile && location.cachedNotation) location.cachedNotation->Flush();
  }
  NotationCache::TheNotationCache().ReleaseAll(messageFile);

  NotationFile& old = messageFile.GetNotationFile();
  savedRecordCount = old.recordCount;
  table.reserve(savedRecordCount);
  // Opening would create a missing file, so its existence is checked first; without one the table
  // stays empty.
  if (savedRecordCount > 0 && FileItem::Exists(old.Location())) {
    try {
      OpenNotationFile open(old);
      for (uint32_t i = 0; i < savedRecordCount; ++i) {
        NotationBuffer buffer;
        ReadRecord(old.Path(), i, buffer);
        Notation record;
        record.Unpack(buffer);
        MessageFlags flags = record.Flags();
        // TransferNotation never looks up a message that is not a leaf, so such records would only
        // turn up as remaining.
        if (!flags.Leaf()) continue;
        uint8_t marks = 0;
        if (flags.UserNotify()) marks |= cNotified;
        bool kindExcluded = (record.state.actionFlags & EvaluationState::cActionOrAnalysisKind) != 0;
        if ((flags.Relevant() || record.dateFalse != Instant(0)) && !kindExcluded) marks |= cListed;
        // Skipped records make table positions differ from record indexes: if record 1 of 0 to 2
        // is no leaf, position 1 holds record 2.
        table.push_back(Entry{record.id, i, marks});
      }
    } catch (...) {
      // What was read is kept: those notations are still carried over.
      Trace(std::string("Could not read every notation of ") + old.Location().FullPathName());
    }
  }
  // A stable sort keeps equal keys in table order, so the first of them is found.
  byKey.resize(table.size());
  // Sorting positions leaves the table itself in record order. Keys 9, 4, 9 give byKey 1, 0, 2,
  // and a search for 9 ends at position 0.
  for (uint32_t i = 0; i < byKey.size(); ++i) byKey[i] = i;
  std::stable_sort(byKey.begin(), byKey.end(), [this](uint32_t a, uint32_t b) { return table[a].key < table[b].key; });
  FileLocation current = old.Location();
  messageFile.DeleteNotationFile(false);
  try {
    if (FileItem::Exists(current)) {
      FileUtilities::ForceMoveFile(current, setAside);
      reader.OpenExisting(setAside);
    } else {
      // A set-aside file left from earlier would be taken for this file's old notations when the
      // destructor restores.
      FileUtilities::ForceNonexistence(setAside);
    }
  } catch (...) {
    // Nothing was set aside: the file keeps its notations and their count.
    if (FileItem::Exists(setAside) && !FileItem::Exists(current)) FileUtilities::MoveFile(setAside, current);
    messageFile.GetNotationFile().recordCount = savedRecordCount;
    // A throwing constructor adds no item to the holder, whose destructor therefore could not undo
    // the move.
    throw;
  }
  messageFile.GetNotationFile();
}

int NotationHolderItem::FindChecksum(const uint32_t& key) const {
  auto first = std::lower_bound(byKey.begin(), byKey.end(), key,
                                [this](uint32_t position, uint32_t wanted) { return table[position].key < wanted; });
  if (first == byKey.end() || table[*first].key != key) return -1;
  Entry& entry = table[*first];
  entry.marks |= cTransferred;
  return static_cast<int>(entry.record);
}

NotationHolder::NotationHolder(MessageFile& file) { Add(file); }

void NotationHolder::Add(MessageFile& file) {
  // The item is built before the insertion, so a failure there leaves items as it was. New items
  // go in front and are thus asked first.
  items.insert(items.begin(), std::make_unique<NotationHolderItem>(file, false));
}

void NotationHolder::PrepareToDelete(MessageFile& file) {
  items.insert(items.begin(), std::make_unique<NotationHolderItem>(file, true));
}

MessageFlags NotationHolder::TransferNotation(MessageFile& file, const uint32_t& key, unsigned long index,
                                              const PersistentMessageLocationData& data) const {
  Notation notation(key, data);
  if (!data.flags.Leaf()) {
    notation.SetRelevant(true);
  } else {
    // All items are searched, not just the one for this file, so a message that moved between held
    // files keeps its state.
    for (const auto& item : items) {
      int record = item->FindChecksum(key);
      if (record < 0) continue;
      try {
        if (item->reader.IsOpen()) {
          NotationBuffer buffer;
          ReadRecord(item->reader, static_cast<uint32_t>(record), buffer);
          notation.Transfer(buffer);
          // Urgency is the content's own, and the content may have changed it: the
          // record must say what the entry says, or a restart brings the old one back.
          notation.location.flags.Set(MessageFlags::cUrgent, data.flags.Urgent());
        }
      } catch (...) {
        // The message starts with a fresh notation.
      }
      break;
    }
  }
  file.GetNotationFile().Write(notation, index);
  return notation.Flags();
}

void NotationHolder::TransferRemaining(const FileLocation& list, void (*notify)(unsigned long id, const Site& site)) {
  FileWritingPath out;
  FileWriter writer;
  for (const auto& item : items) {
    for (const NotationHolderItem::Entry& entry : item->table) {
      if (entry.marks & NotationHolderItem::cTransferred) continue;
      // Called for entries without cListed too, but only while the item has its file;
      // DeleteMessageFiles clears that pointer, so it has to come later.
      if (notify && item->file && item->file->site) notify(entry.key, *item->file->site);
      if (!(entry.marks & NotationHolderItem::cListed)) continue;
      // Opened at the first line to write, so no file is made when there is nothing to list;
      // starting at the length appends.
      if (!out.IsOpen()) {
        out.OpenExistingOrNew(list, AdviceFileTypes::Miscellany());
        writer.Start(out, out.Length());
      }
      std::string line = (entry.marks & NotationHolderItem::cNotified ? "-" : "!") + std::to_string(entry.key) + "\r\n";
      writer << ConstData(line.data(), line.size());
    }
  }
}

void NotationHolder::DeleteMessageFiles() {
  try {
    for (const auto& item : items) {
      if (!item->deleteMark || !BelongsToItsSite(item->file)) continue;
      MessageFile* file = item->file;
      // Cleared before the deletion, so the destructor does not touch the message file and removes
      // the set-aside file even without a commit.
      item->file = nullptr;
      file->site->DeleteMessageFile(file);
    }
  } catch (const MessageFileError&) {
  }
}

NotationHolder::~NotationHolder() {
  for (const auto& item : items) {
    try {
      item->table.clear();
      item->byKey.clear();
      item->reader.Close();
      if (committed || !item->file) {
        FileUtilities::ForceNonexistence(item->setAside);
        continue;
      }
      MessageFile& file = *item->file;
      FileLocation home = file.GetNotationFileLocation();
      file.DeleteNotationFile(false);
      // With nothing set aside there was no old file to return, so one written during the re-read
      // is removed instead.
      if (FileItem::Exists(item->setAside))
        FileUtilities::ForceMoveFile(item->setAside, home);
      else
        FileUtilities::ForceNonexistence(home);
      // A new NotationFile object starts with a count of 0, so the old count has to be put back.
      file.GetNotationFile().recordCount = item->savedRecordCount;
    } catch (...) {
      Trace(std::string("Could not put back or remove the set-aside notations ") + item->setAside.FullPathName());
    }
  }
}
