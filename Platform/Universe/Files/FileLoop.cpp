/*
 * Takes a snapshot of a folder's matching names, sorts it and then visits the names one at a time.
 * WildcardStart fills the list, and SettleOnEntry makes the first entry whose status can still be
 * had current; operator++ steps the index and settles again. When no entry is left, Free empties
 * the list, and that is what marks the loop as finished.
 */
#include "Platform/Universe/Files/FileLoop.h"

#include "Platform/Universe/Basics/UniqueHandles.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <new>

namespace {

// The order of alphasort: ascending by strcoll, plain byte order in the C locale.
bool CollatesBefore(const std::string& a, const std::string& b) { return std::strcoll(a.c_str(), b.c_str()) < 0; }

}  // namespace

FileLoop::FileLoop(const FileLocation& directory) { Start(directory); }

FileLoop::~FileLoop() { Free(); }

void FileLoop::Free() {
  // Swapping with a temporary gives the storage back, which clear() would keep.
  std::vector<std::string>().swap(entries);
  index = 0;
  directory.clear();
}

void FileLoop::Start(const FileLocation& folder) { WildcardStart(folder, "*"); }

void FileLoop::WildcardStart(const FileLocation& folder, const char* pattern) {
  Free();
  directory = folder.FullPathName();
  if (pattern == nullptr) pattern = "*";

  UniqueDir dir(::opendir(directory.c_str()));
  if (!dir) return;
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(dir.get())) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (std::strlen(name) >= cMaxNameBytes) continue;
    if (!Matches(name, pattern)) continue;
    try {
      names.emplace_back(name);
    } catch (const std::bad_alloc&) {
      break;  // keep what could be had
    }
  }
  // The folder is closed before the walk, so no descriptor stays open while the caller handles
  // entries.
  dir.reset();
  if (names.empty()) return;

  std::sort(names.begin(), names.end(), CollatesBefore);
  entries = std::move(names);
  index = 0;
  SettleOnEntry();
}

void FileLoop::SettleOnEntry() {
  for (; index < static_cast<int32_t>(entries.size()); ++index) {
    std::string path = directory;
    path += '/';
    path += entries[index];
    FileLocation candidate;
    // Set as plain text because the joining constructor would strip a trailing backslash, which is
    // a legal character in a Linux name.
    candidate.SetFullPathName(path.c_str());
    // An entry that went away since the scan, or a dangling link, is skipped
    // rather than ending the whole walk.
    if (item.TryToGet(candidate)) {
      current = std::move(candidate);
      return;
    }
  }
  Free();
}

FileLoop& FileLoop::operator++() {
  if (Unfinished()) {
    ++index;
    SettleOnEntry();
  }
  return *this;
}

bool FileLoop::Matches(const char* name, const char* pattern) {
  for (;;) {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (*pattern == 0) return true;
      // Tries what follows the star at each later start: "*.b" on "a.b" fails at "a.b" and
      // succeeds at ".b". The empty rest needs no try, since the pattern now begins with something
      // that needs a character.
      for (const char* rest = name; *rest; ++rest)
        if (Matches(rest, pattern)) return true;
      return false;
    }
    if (*name == 0) return *pattern == 0;
    if (*pattern == 0) return false;
    if (*pattern != '?' && *pattern != *name) return false;
    ++pattern;
    ++name;
  }
}

TypedFileLoop::TypedFileLoop(const FileLocation& directory, FileType type) { Start(directory, type); }

TypedFileLoop::TypedFileLoop(const FileLocation& directory, const char* pattern) { WildcardStart(directory, pattern); }

void TypedFileLoop::Start(const FileLocation& directory, FileType type) {
  std::string pattern = "*";
  pattern += AdviceFileTypes::ExtensionOfType(type);
  WildcardStart(directory, pattern.c_str());
}
