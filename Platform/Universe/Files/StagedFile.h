// StagedFile: the one way a file is written whole. The content goes to a new file
// beside the target (created O_EXCL, so a planted name or link is never written
// through), is flushed and fsynced, and only then renamed over the target. A crash,
// a full disk or a size limit therefore leaves either the old file or the new one,
// never half of one. The object owns the staging file until Commit: destroyed
// uncommitted, it removes it.
//
// The staged file takes the target's mode, owner and group when the target is a
// regular file, else 0666 less the process's file-creation mask. The target itself is replaced as
// it is named: a symbolic link there is replaced, not followed (callers that must
// keep a link resolve it first).
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileWritingPath.h"

class StagedFile {
public:
  // Staging names are the target's name followed by this marker and six random
  // characters, so leftovers of a killed writer can be recognised and removed.
  static constexpr const char cStagingMarker[] = ".staged-";
  static constexpr size_t cStagingRandomLength = 6;
  static constexpr mode_t cNewFileMode = 0666;

  // Who fsyncs the target's folder after the rename. A writer that places many files
  // in a folder no one else reads until it is done (a gather's stage folder) syncs the
  // folder once itself, with SyncFolder, instead of once a file. The file is always
  // fsynced before its rename.
  enum class FolderSync { AtCommit, ByCaller };
  // Who fsyncs the file itself. With ByCaller, Commit only starts the file's writeback
  // before the rename; the caller fsyncs the file (FileUtilities::SyncFile) before
  // anything relies on its content lasting, as a gather does for its stage folder's
  // files before its commit moves them into the site.
  enum class FileSync { AtCommit, ByCaller };

  // Creates the staging file; the file layer's writing errors when it cannot.
  explicit StagedFile(const FileLocation& target, FolderSync folderSync = FolderSync::AtCommit,
                      FileSync fileSync = FileSync::AtCommit);
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();  // removes the staging file unless committed

  // The open staging file, to be written from its start.
  FileWritingPath& Path() { return path; }
  const FileLocation& StagingLocation() const { return staging; }
  // False when the target's owner could not be given to the staged file because
  // the process may not change owners (not root); it then keeps the process's own.
  bool OwnerKept() const { return ownerKept; }

  // Flushes and fsyncs the staged file (unless FileSync::ByCaller), renames it over the
  // target and fsyncs the folder (unless FolderSync::ByCaller). On failure the staging
  // file is removed, the target is as it was, and the error is thrown.
  void Commit();
  // As Commit, but never replaces: when something exists under the target's name
  // (one that appeared meanwhile included) it is left as it is, the staging file is
  // removed and FileExistsError is thrown.
  void CommitAsNew();

  // Whether `name` (a bare file name) is a staging name of the file named
  // `targetName`: the name, the marker, then exactly six letters or digits.
  static bool IsStagingNameOf(const char* targetName, const char* name);
  // A staging file unchanged for this long is taken for a killed writer's leftover;
  // a younger one may be another process's write in progress.
  static constexpr unsigned cLeftoverAgeSeconds = 60;
  // Removes the leftover staging files of `target` in its folder; returns how many.
  // Only regular files whose names IsStagingNameOf accepts and that were last
  // modified cLeftoverAgeSeconds or more ago are touched.
  static unsigned RemoveLeftovers(const FileLocation& target);

  // The process's file-creation mask, read without changing it: umask() would
  // race with files other threads are creating.
  static mode_t CurrentUmask();

  // fsyncs the folder itself, so the names placed in it and removed from it last; best
  // effort, as a rename is done whatever the folder's sync says.
  static void SyncFolder(const FileLocation& folder);

private:
  void Finish(bool replace);

  FileLocation target;
  FileLocation staging;
  FileWritingPath path;
  bool committed = false;
  bool ownerKept = true;
  FolderSync folderSync = FolderSync::AtCommit;
  FileSync fileSync = FileSync::AtCommit;
};

// Writes `target` whole through a StagedFile: `write` fills the open staging file,
// then it is committed. Anything `write` throws leaves the target untouched.
void WriteFileWhole(const FileLocation& target, const std::function<void(FileWritingPath&)>& write);
