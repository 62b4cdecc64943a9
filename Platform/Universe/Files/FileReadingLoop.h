// FileReadingLoop: reads the byte range [from, to) of an open file chunk by chunk into
// a buffer the caller supplies and keeps alive. Use:
//     for (FileReadingLoop loop(chunk, path, from, to); loop.Unfinished(); ++loop)
//         consume(loop.Current());
// It borrows both the chunk and the path. A file that ends before `to` makes the next
// read throw FileReadingLoopEndOfFileError, so a shrinking file never makes it spin.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Data.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Receivers/Range.h"

class FileReadingPath;

class FileReadingLoop {
public:
  explicit FileReadingLoop(Data chunk) : chunk(chunk) {}
  FileReadingLoop(Data chunk, const FileReadingPath& path, uint64_t from);
  FileReadingLoop(Data chunk, const FileReadingPath& path, uint64_t from, uint64_t to);
  FileReadingLoop(Data chunk, const FileReadingPath& path, const Range<unsigned long>& range);

  void Start(const FileReadingPath& path, uint64_t from);  // to the file's end
  void Start(const FileReadingPath& path, uint64_t from, uint64_t to);
  void Start(const FileReadingPath& path, const Range<unsigned long>& range);

  void Read();
  FileReadingLoop& operator++();

  // Bytes of the range not yet consumed (the current chunk included).
  int64_t Remaining() const { return remaining; }
  bool Unfinished() const { return remaining > 0; }
  bool Finished() const { return remaining <= 0; }
  // The bytes of the last read, inside the chunk.
  ConstData Current() const { return current; }

private:
  Data chunk;
  FileReader reader;
  ConstData current;
  int64_t remaining = 0;
};
