// LibraryFile: a library opened for loading, after the checks that make it fit to run in
// an agent that runs as root. The file must be named by a full path, be a regular file,
// and it and the folders that hold it (as many as the caller names: the library folder,
// and "Inspectors" below it) must each be owned by root or by this process's effective
// user and be writable by neither group nor others. Each folder is opened below the one
// checked before it and the file below the last, and the loader is then given the open
// descriptor (LoadPath, a /proc/self/fd name), so what was checked is what is loaded,
// whatever happens to the names meanwhile. Owns its descriptor.
#pragma once

#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Basics/UniqueHandles.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Foundation/VerRange.h"

class LibraryFile {
public:
  static constexpr unsigned cLoadPathBytes = 40;  // "/proc/self/fd/" and a descriptor number
  // The folders checked above an inspector library: "Inspectors" and the library folder.
  static constexpr unsigned cInspectorFolders = 2;

  LibraryFile() = default;
  LibraryFile(const LibraryFile&) = delete;
  LibraryFile& operator=(const LibraryFile&) = delete;

  // Opens the file; false when the location is not a full path or any check fails.
  // folders: how many folders above the file are checked (1: its own folder).
  bool Open(const FileLocation& location, unsigned folders);

  // An inspector library: Open with its folder and the library folder above it, then its
  // "ContextRange", "LanguageRegistrationRange" and module name read from the opened
  // descriptor, so a library is parsed only once checked and what was read is what
  // dlopen(LoadPath()) loads. False when either step fails.
  bool OpenInspector(const FileLocation& location, VerRange& context, VerRange& language, Stringy& moduleName);

  bool IsOpen() const { return file.IsOpen(); }
  // The name under which dlopen and the version reader open the same file.
  const char* LoadPath() const { return loadPath; }
  // The loader's text with the load path shown as the file's location.
  Stringy LoaderMessage(const char* text) const;

  // Keeps the descriptor open until the process ends. The loader knows a library by the
  // name it was opened with; a later library given the same descriptor number would be
  // taken for this one if that number were free again.
  void KeepForProcess();

private:
  UniqueFd file;
  FileLocation location;
  char loadPath[cLoadPathBytes] = {};
};
