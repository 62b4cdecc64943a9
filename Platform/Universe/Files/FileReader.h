// FileReader: reads an open file at a position it carries itself, so several readers
// may share one FileReadingPath. It borrows the path; the path must outlive it.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Data.h"
#include "Platform/Universe/Basics/Buffer.h"

class FileReadingPath;

class FileReader {
public:
  FileReader() = default;
  FileReader(const FileReadingPath& path, uint64_t position) : path(&path), position(position) {}
  void Start(const FileReadingPath& readFrom, uint64_t from) {
    path = &readFrom;
    position = from;
  }

  uint64_t Position() const { return position; }
  void SetPosition(uint64_t to) { position = to; }

  // Whether the position lies below the file's length, asked anew each time.
  bool Unfinished() const;
  bool Finished() const { return !Unfinished(); }

  // Reads at most the buffer's free room; a short read (0 at the end) is no error.
  FileReader& operator>>(Buffer& buffer);
  // Reads until the buffer is full or the file ends; a short file is no error.
  FileReader& ReadUntilFull(Buffer& buffer);
  // Fills the whole range or throws EndOfFileError.
  FileReader& operator>>(Data range);

private:
  size_t ReadSome(unsigned char* into, size_t size);

  const FileReadingPath* path = nullptr;
  uint64_t position = 0;
};
