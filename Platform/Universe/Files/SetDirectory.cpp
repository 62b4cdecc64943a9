#include "Platform/Universe/Files/SetDirectory.h"

#include <cstring>
#include <unistd.h>

SetDirectory::SetDirectory(const char* path) {
  char buffer[cPathBufferBytes];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return;
  size_t length = std::strlen(buffer);
  savedDirectory = new char[length + 1];
  std::memcpy(savedDirectory, buffer, length + 1);
  if (path != nullptr && ::chdir(path) != 0) {
    // A failed change is ignored, as callers expect; the old directory stays.
  }
}

SetDirectory::~SetDirectory() { Reset(); }

void SetDirectory::Reset() {
  if (savedDirectory == nullptr) return;
  if (::chdir(savedDirectory) != 0) {
    // Nowhere better to go; the directory we came from has gone.
  }
  delete[] savedDirectory;
  savedDirectory = nullptr;
}
