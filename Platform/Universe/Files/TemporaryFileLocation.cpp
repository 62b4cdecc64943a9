/*
 * Picks a temporary name, creates the file under it and hands its removal to a shared owner. Both
 * constructors end in Create, which loops until a name proves free.
 */
#include "Platform/Universe/Files/TemporaryFileLocation.h"

#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWritingPath.h"

namespace {

void RemoveQuietly(const FileLocation& location) {
  try {
    FileUtilities::ForceNonexistence(location);
  } catch (...) {
  }
}

// The deleter of the shared owner: removes the file, then frees its location.
struct RemoveFile {
  // May run inside a destructor, so the removal must not throw; the location is freed even when it
  // fails.
  void operator()(const FileLocation* location) const {
    RemoveQuietly(*location);
    delete location;
  }
};

}  // namespace

TemporaryFileLocation::TemporaryFileLocation()
    : location(FileUtilitiesPL::GetTemporaryFileLocation(FileUtilitiesPL::GetTempDirectory())),
      directory(FileUtilitiesPL::GetTempDirectory()) {
  TemporaryFileLocation::Create();
}

TemporaryFileLocation::TemporaryFileLocation(const FileLocation& folder)
    : location(FileUtilitiesPL::GetTemporaryFileLocation(folder)), directory(folder) {
  TemporaryFileLocation::Create();
}

void TemporaryFileLocation::Create() {
  for (;;) {
    try {
      FileWritingPath file(location, FileWritingPath::OpenNewFile(), AdviceFileTypes::Text());
      file.Close();
      // The owner gets its own copy of the location, as the object's member may go before the last
      // copy does. It is made only after creation succeeds, so a file found under a taken name is
      // not removed.
      owner = std::shared_ptr<const FileLocation>(new FileLocation(location), RemoveFile());
      return;
    } catch (const FileExistsError&) {
      // Only a taken name leads to another try; other errors leave the loop and reach the caller.
      location = FileUtilitiesPL::GetTemporaryFileLocation(directory);
    }
  }
}

// The shared owner stays in place, so its deleter still runs on the same name when the last copy
// goes.
void TemporaryFileLocation::Delete() { RemoveQuietly(location); }
