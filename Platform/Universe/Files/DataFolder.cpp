/*
 * One function-local static holds the folder; setting assigns to it and getting returns a copy.
 */
#include "Platform/Universe/Files/DataFolder.h"

namespace {

FileLocation& InstalledFolder() {
  static FileLocation folder;
  return folder;
}

}  // namespace

void SetDataFolder(const FileLocation& folder) { InstalledFolder() = folder; }

FileLocation GetDataFolder() { return InstalledFolder(); }
