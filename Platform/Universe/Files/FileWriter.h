// FileWriter: writes an open file at a position it carries itself, so several writers
// may share one FileWritingPath. It borrows the path; the path must outlive it.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Data.h"
#include "Platform/Universe/Basics/Buffer.h"

class FileWritingPath;

class FileWriter {
public:
  FileWriter() = default;
  FileWriter(const FileWritingPath& path, uint64_t position) : path(&path), position(position) {}
  void Start(const FileWritingPath& writeTo, uint64_t from) {
    path = &writeTo;
    position = from;
  }

  uint64_t Position() const { return position; }
  void SetPosition(uint64_t to) { position = to; }

  // Writes every byte, advancing the position.
  FileWriter& operator<<(ConstData bytes);
  // Writes the unread part of the buffer and consumes it.
  FileWriter& operator<<(ConstBuffer& buffer);

private:
  void WriteAll(const unsigned char* bytes, size_t size);

  const FileWritingPath* path = nullptr;
  uint64_t position = 0;
};
