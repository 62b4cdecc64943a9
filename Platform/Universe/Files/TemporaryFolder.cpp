/*
 * Chooses the temporary folder anew on each request: the installed one first, then the
 * environment's, then the built-in default.
 */
#include "Platform/Universe/Files/TemporaryFolder.h"

#include <cstdlib>

namespace {

constexpr const char cDefaultTemporaryFolder[] = "/tmp";

FileLocation& InstalledFolder() {
  // Constructed on first use, so it is ready even when called during another file's static
  // initialisation.
  static FileLocation folder;
  return folder;
}

}  // namespace

void SetTemporaryFolder(const FileLocation& folder) { InstalledFolder() = folder; }

FileLocation GetTemporaryFolder() {
  const FileLocation& installed = InstalledFolder();
  if (!installed.IsEmpty()) return installed;
  const char* fromEnvironment = std::getenv("TMPDIR");
  if (fromEnvironment != nullptr && fromEnvironment[0] != 0) return FileLocation(fromEnvironment);
  return FileLocation(cDefaultTemporaryFolder);
}
