// FileUtilities: the whole-file operations of the file layer (delete, copy, move,
// folder creation and removal, the guarded recursive delete below the data folder,
// disk usage, the read-only switch, content comparison and numbered temporary names).
// FileUtilitiesPL adds random temporary names. Static operations only; failures are
// the file layer's exceptions (FileErrors.h). Every FileUtilities operation is also a
// free function of the same name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Universe/Files/FileLocation.h"

class FileReadingPath;
class FileWritingPath;

class FileUtilities {
public:
  // The data folder's reserved name; the guarded delete touches only paths holding it.
  static constexpr const char cDataDirectoryName[] = "__VYRData";
  // Copies move the content through a buffer of this many bytes at a time.
  static constexpr size_t cCopyChunkBytes = 1 << 20;

  static void DeleteFile(const FileLocation& location);
  // Removes a regular file or an empty folder; a path without status is no error.
  static void ForceNonexistence(const FileLocation& location);
  // Copies to a new file (FileExistsError when `to` exists) and gives it the
  // source's modification time. The copy is staged beside `to` and renamed into
  // place once complete (StagedFile), so a failed copy leaves nothing under `to`.
  static void CopyFile(const FileLocation& from, const FileLocation& to);
  // The same, replacing a file at `to`; a failed copy leaves the old one as it was.
  static void ForceCopyFile(const FileLocation& from, const FileLocation& to);
  // Renames, or copies and deletes across file systems; `to` must not exist.
  static void MoveFile(const FileLocation& from, const FileLocation& to);
  // Replaces a regular file at `to`. The old file stays until the new content is
  // complete in its place, so a failing move never loses it.
  static void ForceMoveFile(const FileLocation& from, const FileLocation& to);
  static void DeleteDirectory(const FileLocation& location);  // an empty one
  static void CreateDirectory(const FileLocation& location);  // mode 0777 before the mask
  static void ForceDirectoryExistence(const FileLocation& location);
  // Deletes a folder and everything below it. The path must hold the data folder's
  // name (any case) as a whole component and no "..", and its parent must really,
  // links resolved, lie in the installed data folder (DataFolder.h), or, while none
  // is installed, in a folder with that name. Symbolic links met on the way down are
  // removed, never followed.
  static void DeleteBelowDataDirectoryTree(const FileLocation& directory);
  // KiB (rounded down) of the regular files directly in the folder.
  static uint32_t DiskUsage(const FileLocation& directory);
  static bool SetFileReadOnly(const FileLocation& location, bool readOnly);
  // The text before the last "/"; the empty location when there is none.
  static FileLocation DirectoryName(const FileLocation& location);
  // "__" + tag + a process-wide counter, in the temporary folder. The file is created
  // there empty and new-only; a name already taken is passed over for the next
  // number. Callers open it as it is (FileWritingPath::OpenExisting), never with
  // truncation. True; FileExistsError when many names in a row are taken.
  static bool MakeTemporaryFileLocation(FileLocation& result, const char* tag);
  // Both missing: true; one missing: false; else equal lengths and bytes.
  static bool SameFileContent(const FileLocation& a, const FileLocation& b);

  // Copies `length` bytes from the start of one open file to the start of another,
  // chunkBytes at a time; EndOfFileError when the source ends early.
  static void CopyContent(const FileReadingPath& from, const FileWritingPath& to, uint64_t length,
                          size_t chunkBytes = cCopyChunkBytes);

  // Starts writing the open file's changed pages to disk and returns without waiting
  // for them, so that a later fsync of the file finds little left to write. Best
  // effort: it promises nothing about what lasts.
  static void StartWriteback(const FileReadingPath& file);
  // fsyncs the file by name, so that its content lasts before a rename puts it where it
  // counts.
  static void SyncFile(const FileLocation& location);
};

class FileUtilitiesPL {
public:
  static constexpr size_t cRandomLetters = 8;

  // The temporary folder (TemporaryFolder.h).
  static FileLocation GetTempDirectory();
  // "tmp" + 8 random capital letters, a name in the folder at which nothing exists
  // when asked. Something may take it before the caller does: create the file there
  // new-only (OpenNew) and draw again when it exists, as TemporaryFileLocation does.
  static FileLocation GetTemporaryFileLocation(const FileLocation& directory);
};

void DeleteFile(const FileLocation& location);
void ForceNonexistence(const FileLocation& location);
void CopyFile(const FileLocation& from, const FileLocation& to);
void ForceCopyFile(const FileLocation& from, const FileLocation& to);
void MoveFile(const FileLocation& from, const FileLocation& to);
void ForceMoveFile(const FileLocation& from, const FileLocation& to);
void DeleteDirectory(const FileLocation& location);
void CreateDirectory(const FileLocation& location);
void ForceDirectoryExistence(const FileLocation& location);
void DeleteBelowDataDirectoryTree(const FileLocation& directory);
uint32_t DiskUsage(const FileLocation& directory);
bool SetFileReadOnly(const FileLocation& location, bool readOnly);
FileLocation DirectoryName(const FileLocation& location);
bool MakeTemporaryFileLocation(FileLocation& result, const char* tag);
bool SameFileContent(const FileLocation& a, const FileLocation& b);
