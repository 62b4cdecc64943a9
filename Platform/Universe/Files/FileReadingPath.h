// FileReadingPath: owns one open file descriptor (read only), closed with the object.
// Readers (FileReader, FileReadingLoop) borrow it and carry their own positions.
#pragma once

#include <cstdint>

class FileLocation;

class FileReadingPath {
public:
  FileReadingPath() = default;
  explicit FileReadingPath(const FileLocation& location);
  FileReadingPath(const FileReadingPath&) = delete;
  FileReadingPath& operator=(const FileReadingPath&) = delete;
  virtual ~FileReadingPath();  // closes; a failing close is swallowed

  virtual void OpenExisting(const FileLocation& location);
  void Close();

  // The length of the open file; FileNotOpenError when none is open. 64-bit, so
  // files of 4 GiB and more measure right.
  uint64_t Length() const;

  int Descriptor() const { return fd; }
  bool IsOpen() const { return fd != -1; }

protected:
  int fd = -1;
};
