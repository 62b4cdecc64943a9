// MessageFile: one content file of a site: where it is, the size and time at which it
// was last read completely, whether its entries are in the advice list, where they
// start there, its notation file and its evaluation periods. A site keeps its files in
// a singly linked list (its first file at the head) and owns them. MessageFileError is
// the exception of a content file that is gone or no longer matches its entries.
// Main thread only.
#pragma once

#include <cstdint>

#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TimeInterval.h"
#include "VYRClient/Message/OpenFileCache.h"

class NotationFile;
class Site;
class SiteLoop;

class MessageFile;
struct MessageFileError {
  explicit MessageFileError(MessageFile* file) : file(file) {}
  MessageFile* file;
};

// The per-file spread factor, per mille: the next entry of a fixed 33-entry table
// times 10 plus rand() % 5.
int32_t GetSpreadFactor();
// For tests: the table position back to its start.
void ResetSpreadFactorForTests();

class MessageFile : public OpenFileCache {
public:
  // Content files are indexed by 32-bit offsets: a longer one is refused.
  static constexpr uint64_t cLargestReadableLength = 0xFFFFFFFFull;
  static constexpr int32_t cNoSpreadFactor = -1;

  // A known file restored from the site data file: present, with its recorded size and
  // time. Linked in as the site's new first file.
  MessageFile(Site& site, const FileLocation& location, uint32_t size, const Instant& time);
  // A new file: never read, missing.
  MessageFile(Site& site, const FileLocation& location);
  // Removes the file's entries from the advice list, unlinks it from its site and
  // deletes its notation file; failures are traced, never thrown.
  ~MessageFile() override;

  // Whether the file's length or modification time differs from the recorded ones;
  // MessageFileError when it no longer exists.
  bool FileChanged();
  bool UnparsedFile() const { return recordedSize == 0 && recordedTime == Instant(0); }
  // Records the file's current length and time; any failure becomes MessageFileError.
  void FileInSync();
  void SetFileMissing(bool value) { missing = value; }

  NotationFile& GetNotationFile();
  FileLocation GetNotationFileLocation() const;
  FileLocation GetTempNotationFileLocation() const;
  // Destroys the notation file object when there is one; with remove, also closes it
  // and deletes the file.
  void DeleteNotationFile(bool remove);

  // The file's periods after a pass that began at lastPass; chooses the spread factor
  // on the first call.
  void SetEvaluationPeriod(TimeInterval p0, TimeInterval p1, TimeInterval lastPassStart);
  void ResetEvaluationPeriod();

  Site* site;
  NotationFile* notationFile = nullptr;
  uint32_t recordedSize;  // unsigned, as the site data file keeps it
  Instant recordedTime;
  MessageFile* next = nullptr;
  bool missing;
  // The next report lists every message of the file, not only the changed ones; a new or
  // restored file starts so, and an accepted report clears it.
  bool reportAbsolute = true;
  uint32_t firstIndex = 0;
  TimeInterval period0;
  TimeInterval period1;
  TimeInterval lastPass;
  TimeInterval spreadOffset;
  int32_t spreadFactor = cNoSpreadFactor;
  bool resetPeriod = false;
  bool report = true;  // the file must be reported in full

private:
  void LinkInto(Site& owner);
};

// The current file of a walk over one site's files, in list order.
class MessageFileLoop {
public:
  MessageFileLoop() = default;
  explicit MessageFileLoop(Site* site) { Start(site); }
  // The files of the loop's current site.
  explicit MessageFileLoop(const SiteLoop& sites);
  void Start(Site* site);
  MessageFile* Current() const { return current; }
  bool Unfinished() const { return current != nullptr; }
  MessageFileLoop& operator++() {
    current = current->next;
    return *this;
  }

private:
  MessageFile* current = nullptr;
};

// Reads from an open message file by offset.
class MessageFileReadingPath {
public:
  explicit MessageFileReadingPath(const MessageFile& file) : file(&file) {}
  // Fills the buffer from the offset or throws the file layer's end-of-file error.
  void Read(unsigned long offset, char* buffer, unsigned long length) const;

private:
  const MessageFile* file;
};
