// FileItem: a snapshot of the status of one location (kind, size, times), taken when
// asked for and never refreshed by itself. Symbolic links are followed. Every accessor
// needs a valid snapshot and throws FileItemError otherwise.
#pragma once

#include <cstdint>
#include <sys/stat.h>

#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Time/Instant.h"

class FileItem {
public:
  FileItem() = default;
  explicit FileItem(const FileLocation& location);

  void Get();  // FileItemError when the status cannot be read
  void Get(const FileLocation& location);
  bool TryToGet();  // false instead of throwing
  bool TryToGet(const FileLocation& location);
  // Whether the status of the location can be read: something is there.
  static bool Exists(const FileLocation& location) { return FileItem().TryToGet(location); }

  bool IsValid() const { return valid; }

  FileType Type() const;  // by the extension of the full path; folders too
  bool IsDirectory() const;
  bool IsFile() const;       // a regular file
  bool IsReadOnly() const;   // whether this process may not write the path
  const char* Name() const;  // after the last "/"; the whole path without one
  int64_t Length() const;
  const FileLocation& Location() const;
  Instant ModificationTime() const;
  Instant AccessTime() const;
  // Changes the snapshot only (whole seconds); Set writes it to the file.
  void SetModificationTime(Instant time);

  // Writes the snapshot's access and modification seconds to the file.
  void Set() const;

  // File times here keep microseconds, so an instant is stored as it is.
  static Instant RoundToFileSystem(Instant time);
  static long GetTimeBias() { return 0; }

  // The CRC-32 of the whole content, read in chunks of cChecksumChunkBytes.
  uint32_t Checksum() const;
  static constexpr size_t cChecksumChunkBytes = 1024;

private:
  void RequireValid() const;

  struct stat status {};
  FileLocation location;
  bool valid = false;
};
