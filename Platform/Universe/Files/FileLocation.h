// FileLocation: an owned full path text naming a file or folder. Trailing separators
// ("/" or a backslash) are removed on construction; a folder and a name are joined with
// "/". Copies are deep. The empty location has no text and reads as "". Equality
// compares the full path texts byte for byte, as the file system tells names apart;
// a test against a fixed name that must hold in any case says so itself.
//
// Names that come from outside (the network, gathered content, actions, mastheads) must
// become paths only through MakeCheckedFileLocation, which refuses anything that could
// leave the folder.
#pragma once

#include <cstddef>

#include "ConstData.h"

class FileLocation {
public:
  FileLocation() = default;
  FileLocation(const char* path);  // NOLINT: a text is a location, as everywhere in the agent
  FileLocation(const FileLocation& directory, const char* name);
  FileLocation(const FileLocation& other);
  FileLocation(FileLocation&& other) noexcept;
  FileLocation& operator=(const FileLocation& other);
  FileLocation& operator=(FileLocation&& other) noexcept;
  ~FileLocation();

  // A plain copy of the text, separators kept; null empties the location.
  void SetFullPathName(const char* path);

  const char* FullPathName() const { return path ? path : ""; }
  bool IsEmpty() const { return path == nullptr || path[0] == 0; }

  // The text after the last "/" or backslash; "" when there is no separator.
  const char* Name() const;

  friend bool operator==(const FileLocation& a, const FileLocation& b);
  friend bool operator!=(const FileLocation& a, const FileLocation& b) { return !(a == b); }

private:
  void Assign(const char* text, size_t length);

  char* path = nullptr;
};

FileLocation MakeFileLocation(const char* path);

// The one checked join of a single name from outside to a folder. The name must be
// non-empty, not "." or "..", and hold no "/", backslash or NUL; otherwise
// BadFileNameError is thrown and no location is made.
FileLocation MakeCheckedFileLocation(const FileLocation& directory, ConstData name);
FileLocation MakeCheckedFileLocation(const FileLocation& directory, const char* name);
