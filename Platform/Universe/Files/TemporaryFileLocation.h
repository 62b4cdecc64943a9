// TemporaryFileLocation: a freshly created, empty temporary file that lives until the
// last copy of its object goes. Copies share one owner of the file (a shared_ptr whose
// deleter removes it), so the file is deleted when the last of them is destroyed or
// assigned over. The file is created new-only (O_EXCL), never opened under a guessed
// name that something else may already hold.
#pragma once

#include <memory>

#include "Platform/Universe/Files/FileLocation.h"

class TemporaryFileLocation {
public:
  TemporaryFileLocation();  // in the temporary folder
  explicit TemporaryFileLocation(const FileLocation& directory);
  TemporaryFileLocation(const TemporaryFileLocation& other) = default;
  TemporaryFileLocation& operator=(const TemporaryFileLocation& other) = default;
  virtual ~TemporaryFileLocation() = default;

  // Creates the file empty, drawing new names while one exists, and owns it.
  virtual void Create();
  // Removes the file; failures are swallowed.
  virtual void Delete();

  const FileLocation& Location() const { return location; }
  operator const FileLocation&() const { return location; }

private:
  FileLocation location;
  FileLocation directory;
  // Shared by all copies; the last one to let go removes the file it names.
  std::shared_ptr<const FileLocation> owner;
};
