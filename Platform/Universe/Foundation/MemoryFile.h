// MemoryFile: text that is usually small, kept in an owned memory buffer of a given
// capacity and written to its file only when it outgrows the buffer or when it is
// finished (WriteToFile). Without WriteToFile the file is removed when the memory
// file goes, even if the content had already spilled to disk. The location is
// borrowed and must outlive the memory file.
//
// Start rewinds: reads start again from the beginning, and writes replace the content
// from there on (the length follows the write position). Bytes of the earlier content
// past the new length never reach a reader or the finished file.
#pragma once

#include <cstdint>
#include <memory>

#include "ConstData.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Files/FileWritingPath.h"

class FileLocation;

class MemoryFile {
public:
  MemoryFile(const FileLocation& location, unsigned capacity);  // capacity 0 is taken as 1
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  void Start() { position = 0; }
  // Writes at the position; the content goes to disk once data no longer fits in
  // memory. A failure to spill removes the file and passes the file error on.
  MemoryFile& operator<<(ConstData data);
  // Reads on from the position into the buffer's room; EndOfFileError at the end of
  // content still in memory.
  MemoryFile& operator>>(Buffer& buffer);

  bool Unfinished() const { return position < length; }
  bool Finished() const { return !Unfinished(); }
  uint64_t Length() const { return length; }
  // Whether the content has gone to disk; it stays there, also after WriteToFile.
  bool OnDisk() const { return spilled; }

  // Keeps the file: writes what is still in memory whole (staged and renamed into
  // place), or trims and closes the spilled file. A failure removes the file and passes the file error on. Once spilled
  // content is finished, the closed file is no longer read or written through the
  // memory file (FileNotOpenError); finishing it again changes nothing.
  void WriteToFile();

private:
  void Spill(ConstData data);
  // After a failed write to disk: closes and removes the file, ignoring further errors.
  void Abandon() noexcept;

  const FileLocation& location;
  uint64_t position = 0;
  uint64_t length = 0;
  std::unique_ptr<unsigned char[]> buffer;
  uint64_t capacity;
  FileWritingPath path;
  // Set once the content lives in the file; from then on the buffer is stale.
  bool spilled = false;
  bool written = false;
};
