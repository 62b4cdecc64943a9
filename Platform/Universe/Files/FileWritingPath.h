// FileWritingPath: owns one file descriptor opened read-write, in one of four open
// modes chosen by tag. New files get mode 0666 before the process's file-creation
// mask; every descriptor is close-on-exec.
#pragma once

#include <cstdint>

#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileReadingPath.h"

class FileWritingPath : public FileReadingPath {
public:
  struct OpenExistingFile {};
  struct OpenNewFile {};
  struct OpenExistingFileOrNewFile {};
  struct OpenNewFileOrAsNewFile {};

  static constexpr unsigned cNewFileMode = 0666;

  FileWritingPath() = default;
  FileWritingPath(const FileLocation& location, OpenExistingFile);
  FileWritingPath(const FileLocation& location, OpenNewFile, FileType type = AdviceFileTypes::Miscellany());
  FileWritingPath(const FileLocation& location, OpenExistingFileOrNewFile,
                  FileType type = AdviceFileTypes::Miscellany());
  FileWritingPath(const FileLocation& location, OpenNewFileOrAsNewFile, FileType type = AdviceFileTypes::Miscellany());

  // The file kind is accepted for the callers' sake and has no effect.
  void OpenExisting(const FileLocation& location) override;             // must exist
  void OpenNew(const FileLocation& location, FileType type);            // must not exist
  void OpenExistingOrNew(const FileLocation& location, FileType type);  // kept as it is
  void OpenNewOrAsNew(const FileLocation& location, FileType type);     // emptied

  // Takes ownership of an open read-write descriptor (closing any held before).
  void AdoptDescriptor(int descriptor);

  void Flush() const;  // fsync
  void SetLength(uint64_t length);

private:
  void Open(const FileLocation& location, int flags);
};
