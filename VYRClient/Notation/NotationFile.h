// NotationFile: the notation file of one content file, a flat file of 80-byte records
// without header, record i at i * 80, indexed by the message's sequence in its content
// file; it lies in the site's notation folder under the content file's simple name and
// ".dat". Its record count (one more than the highest index written or announced) is
// kept here and in the notation block of the site data file: a u32 big-endian count N,
// then the first N records, copied in runs of at most cRunRecords through one buffer.
// Every notation file object is on the process-wide list. Main thread only.
#pragma once

#include <cstdint>

#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "VYRClient/Notation/Notation.h"
#include "VYRClient/Notation/OpenReadWriteFileCache.h"

class AdviceList;
class MessageFile;

class NotationFile : public OpenReadWriteFileCache {
public:
  static constexpr uint32_t cRunRecords = 51;

  NotationFile(MessageFile& file, const FileLocation& location);
  ~NotationFile() override;

  // The object for exactly the location, or null.
  static NotationFile* Find(const FileLocation& location);
  static void ReleaseAll();

  // Announces record `index`; nothing is written.
  void New(Notation& notation, unsigned long index);
  // Writes the record at index * 80; a hole before it reads as zero records.
  void Write(const Notation& notation, unsigned long index);
  // Reads the record at index * 80; the file layer's end-of-file error past its end.
  void Read(Notation& notation, unsigned long index);

  void WriteNotations(FileWriter& writer);
  void ReadNotations(FileReader& reader);
  static void SkipNotations(FileReader& reader);
  // Reads the block and rebuilds the file's advice-list entries: from the records when
  // the content is unchanged, else by re-reading it with the old notations carried over.
  static void RestoreNotations(MessageFile& file, FileReader& reader, AdviceList& list);

  uint32_t recordCount = 0;
  MessageFile* messageFile;
  NotationFile* next = nullptr;

  static NotationFile* list;
};

// Holds one reference of a notation file's open-file cache for a scope: Open when made
// (its error passes on), Close when gone. It borrows the file.
class OpenNotationFile {
public:
  explicit OpenNotationFile(NotationFile& file) : file(file) { file.Open(); }
  ~OpenNotationFile() { file.Close(); }
  OpenNotationFile(const OpenNotationFile&) = delete;
  OpenNotationFile& operator=(const OpenNotationFile&) = delete;

private:
  NotationFile& file;
};
