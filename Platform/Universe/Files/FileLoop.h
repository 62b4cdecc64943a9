// FileLoop: walks the entries of one folder in a fixed order (strcoll of the names,
// which is byte order in the agent's C locale), optionally only the names matching a
// pattern of "*" and "?". The folder is read and sorted when the loop starts; each
// entry then becomes current with its full location and a fresh status snapshot.
// "." and "..", names of cMaxNameBytes or more, and entries that vanish (or are
// dangling links) before they become current are left out. A folder that cannot be
// read gives a finished loop. TypedFileLoop lists the files of one FileType.
//     for (FileLoop loop(folder); loop.Unfinished(); ++loop) use(loop.Item());
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileLocation.h"

class FileLoop {
public:
  static constexpr size_t cMaxNameBytes = 513;  // names this long or longer are dropped

  FileLoop() = default;
  explicit FileLoop(const FileLocation& directory);
  FileLoop(const FileLoop&) = delete;
  FileLoop& operator=(const FileLoop&) = delete;
  virtual ~FileLoop();

  void Start(const FileLocation& directory);
  void WildcardStart(const FileLocation& directory, const char* pattern);

  bool Unfinished() const { return index < static_cast<int32_t>(entries.size()); }
  bool Finished() const { return !Unfinished(); }
  FileLoop& operator++();

  const FileLocation& Current() const { return current; }
  const FileItem& Item() const { return item; }

  // Whole-name match, case-sensitive: "?" one character, "*" any run.
  static bool Matches(const char* name, const char* pattern);

private:
  void Free();
  // Makes the entry at index or the first later one that still exists current;
  // finishes the loop when none is left.
  void SettleOnEntry();

  FileLocation current;
  std::string directory;
  FileItem item;
  // The matching names in collation order; empty when the loop is not running.
  std::vector<std::string> entries;
  int32_t index = 0;
};

class TypedFileLoop : public FileLoop {
public:
  TypedFileLoop(const FileLocation& directory, FileType type);
  TypedFileLoop(const FileLocation& directory, const char* pattern);
  // "*" and the kind's first extension; the kinds without an extension list everything.
  void Start(const FileLocation& directory, FileType type);
};
