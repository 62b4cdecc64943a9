// NotationHolder: carries notations over a re-read of changed content files. Each item
// sets one file's notation file aside (renamed to its ".tmp" name) and keeps a table
// from message key to old record; while the new content is read every message asks
// for its old notation by key (TransferNotation). After Commit, TransferRemaining
// reports the old notations no new message took, appending the reportable ones to the
// site's "Deleted" list ("-" key CR LF when the user was notified, "!" key CR LF else),
// and destruction deletes the set-aside files; without Commit destruction puts them
// back with their old record counts. Calling order: construct; Add or PrepareToDelete
// per file; re-read; Commit; TransferRemaining; DeleteMessageFiles; destroy.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "VYRClient/AdviceList/MessageFlags.h"

class MessageFile;
class Site;

class NotationHolderItem {
public:
  static constexpr uint8_t cTransferred = 0x01;
  static constexpr uint8_t cNotified = 0x02;
  static constexpr uint8_t cListed = 0x04;

  struct Entry {
    uint32_t key;
    uint32_t record;
    uint8_t marks;
  };

  // Sets the file's notation file aside and builds its table.
  NotationHolderItem(MessageFile& file, bool deleteMark);
  NotationHolderItem(const NotationHolderItem&) = delete;
  NotationHolderItem& operator=(const NotationHolderItem&) = delete;

  // The record index for the key (marking it transferred), or -1. When several entries
  // share the key, the first in table order answers, every time.
  int FindChecksum(const uint32_t& key) const;

  FileLocation setAside;
  MessageFile* file;
  bool deleteMark;
  mutable std::vector<Entry> table;
  // Positions in the table ordered by key, and by position among equal keys.
  std::vector<uint32_t> byKey;
  FileReadingPath reader;
  uint32_t savedRecordCount = 0;
};

class NotationHolder {
public:
  NotationHolder() = default;
  explicit NotationHolder(MessageFile& file);
  // Deletes the set-aside files when committed, restores them otherwise; failures are
  // traced and the next item is handled.
  ~NotationHolder();
  NotationHolder(const NotationHolder&) = delete;
  NotationHolder& operator=(const NotationHolder&) = delete;

  void Add(MessageFile& file);
  void PrepareToDelete(MessageFile& file);
  // Writes the notation of the message with that key at `index` of the file's new
  // notation file, with the old state when an item holds the key; answers its flags.
  MessageFlags TransferNotation(MessageFile& file, const uint32_t& key, unsigned long index,
                                const PersistentMessageLocationData& data) const;
  void Commit() { committed = true; }
  bool Committed() const { return committed; }
  void TransferRemaining(const FileLocation& list, void (*notify)(unsigned long id, const Site& site));
  void DeleteMessageFiles();

private:
  // Newest first.
  std::vector<std::unique_ptr<NotationHolderItem>> items;
  bool committed = false;
};
