/*
 * Creates a uniquely named file next to the target, lets the caller fill it, and moves it into the
 * target's place with one rename. The constructor settles owner and mode before any content is
 * written. Finish, behind both commits, keeps a fixed order: sync or writeback, close, rename,
 * folder sync. While committed is false the destructor unlinks the staging file; Finish also sets
 * the flag after a failure it has cleaned up itself. RemoveLeftovers deals with files whose
 * process died before either could happen, finding them by name and age.
 */
#include "Platform/Universe/Files/StagedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Platform/Universe/Basics/UniqueHandles.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileUtilities.h"

namespace {

// The folder part of a path, for opening the folder itself.
std::string FolderOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  // No slash means the working directory. A leading slash as the last one would give an empty
  // string, so the root is spelled out: "/a" gives "/", "x/a" gives "x".
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<size_t>(slash - path));
}

const char* NameOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

void SyncFolderPath(const char* folderPath) {
  UniqueFd folder(::open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return;
  ::fsync(folder.Get());  // best effort: the rename is done whatever the folder's sync says
}

// Moves `from` to `to` only when nothing is there; FileExistsError otherwise. File
// systems without renameat2's no-replace flag get a hard link, which refuses an
// existing name just the same, and the staging name is then dropped.
void PlaceWithoutReplacing(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return;
  // These three errors mean that the call or its flag is not supported here. Another error, such
  // as EEXIST for a taken name, is final and goes to the caller.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) FileErrors::ThrowWritingPathError(errno);
  if (::link(from, to) != 0) FileErrors::ThrowWritingPathError(errno);
  ::unlink(from);
}

}  // namespace

mode_t StagedFile::CurrentUmask() {
  // The answer when the status file cannot be opened or has no Umask line.
  mode_t mask = 022;
  UniqueFile status(std::fopen("/proc/self/status", "re"));
  if (!status) return mask;
  char line[128];
  while (std::fgets(line, sizeof line, status.get())) {
    unsigned value;
    // The field is octal: "0022" reads as 022, which turns 0666 into 0644 for a new file.
    if (std::sscanf(line, "Umask: %o", &value) == 1) return static_cast<mode_t>(value & 0777);
  }
  return mask;
}

void StagedFile::SyncFolder(const FileLocation& folder) {
  if (folder.FullPathName()[0] != 0) SyncFolderPath(folder.FullPathName());
}

StagedFile::StagedFile(const FileLocation& targetLocation, FolderSync folderSyncOption, FileSync fileSyncOption)
    : target(targetLocation), folderSync(folderSyncOption), fileSync(fileSyncOption) {
  const char* targetPath = target.FullPathName();
  if (targetPath[0] == 0) throw FileNotFoundError();
  // For "a.txt" this is "a.txt.staged-XXXXXX"; mkostemp overwrites the X's in place, so pattern
  // then holds the real name. It stays in the target's folder because rename cannot cross file
  // systems.
  std::string pattern = std::string(targetPath) + cStagingMarker + std::string(cStagingRandomLength, 'X');
  // mkostemp creates with O_CREAT|O_EXCL, which refuses an existing name or link.
  int fd = ::mkostemp(&pattern[0], O_CLOEXEC);
  if (fd == -1) FileErrors::ThrowWritingPathError(errno);
  path.AdoptDescriptor(fd);
  staging = FileLocation(pattern.c_str());
  // The destructor does not run for an object whose constructor throws, so the catch below must
  // close and unlink the staging file itself.
  try {
    struct stat old;
    // lstat: a link at the target is replaced, so what it points to lends nothing.
    if (::lstat(targetPath, &old) == 0 && S_ISREG(old.st_mode)) {
      if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // An unprivileged process may not give files away, so its EPERM is only recorded in
        // ownerKept. Any other error, or any failure as root, ends the construction.
        if (errno != EPERM || ::geteuid() == 0) FileErrors::ThrowWritingPathError(errno);
        ownerKept = false;
      }
      // After the owner: fchown may clear set-id bits.
      if (::fchmod(fd, old.st_mode & 07777) != 0) FileErrors::ThrowWritingPathError(errno);
    } else if (::fchmod(fd, cNewFileMode & ~CurrentUmask()) != 0) {
      FileErrors::ThrowWritingPathError(errno);
    }
  } catch (...) {
    path.Close();
    ::unlink(staging.FullPathName());
    throw;
  }
}

StagedFile::~StagedFile() {
  if (committed) return;
  try {
    path.Close();
  } catch (...) {
  }
  ::unlink(staging.FullPathName());
}

void StagedFile::Commit() { Finish(true); }

void StagedFile::CommitAsNew() { Finish(false); }

void StagedFile::Finish(bool replace) {
  if (committed) return;
  try {
    // The sync comes before the rename: the other way round, a crash could leave the target's name
    // on a file whose data never reached the disk.
    if (fileSync == FileSync::AtCommit)
      path.Flush();
    else
      FileUtilities::StartWriteback(path);
    // Closed before the rename, so that an error reported by the close still leaves the target as
    // it was.
    path.Close();
    if (replace) {
      if (::rename(staging.FullPathName(), target.FullPathName()) != 0) FileErrors::ThrowUtilitiesError(errno);
    } else {
      PlaceWithoutReplacing(staging.FullPathName(), target.FullPathName());
    }
  } catch (...) {
    // A second failure to close must not replace the error being passed on.
    try {
      path.Close();
    } catch (...) {
    }
    ::unlink(staging.FullPathName());
    committed = true;  // nothing left to remove
    throw;
  }
  // The staging name is gone from here on, so the destructor must no longer unlink it, whatever
  // the folder sync does.
  committed = true;
  if (folderSync == FolderSync::AtCommit) SyncFolderPath(FolderOf(target.FullPathName()).c_str());
}

// For the target "a.txt", "a.txt.staged-Ab12Cd" matches; "a.txt.staged-Ab12C" has one character
// too few and is refused.
bool StagedFile::IsStagingNameOf(const char* targetName, const char* name) {
  size_t targetLength = std::strlen(targetName);
  size_t markerLength = std::strlen(cStagingMarker);
  // strncmp stops at a NUL, so a name shorter than the prefix fails here and the pointer never
  // moves past its end.
  if (std::strncmp(name, targetName, targetLength) != 0) return false;
  name += targetLength;
  if (std::strncmp(name, cStagingMarker, markerLength) != 0) return false;
  name += markerLength;
  size_t count = 0;
  for (; name[count] != 0; ++count) {
    unsigned char c = static_cast<unsigned char>(name[count]);
    bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return false;
  }
  return count == cStagingRandomLength;
}

unsigned StagedFile::RemoveLeftovers(const FileLocation& target) {
  const char* targetPath = target.FullPathName();
  if (targetPath[0] == 0) return 0;
  const char* targetName = NameOf(targetPath);
  UniqueFd folderFd(::open(FolderOf(targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd) return 0;
  UniqueDir folder = AdoptFolder(folderFd);
  if (!folder) return 0;
  // Names are gathered before any is removed, because unlinking during a readdir scan can change
  // what the scan returns.
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(folder.get()))
    if (IsStagingNameOf(targetName, entry->d_name)) names.emplace_back(entry->d_name);
  unsigned removed = 0;
  // With now at 1000, a file last modified at 940 is removed and one at 941 is kept.
  time_t now = ::time(nullptr);
  for (const std::string& name : names) {
    struct stat status;
    // Both the check and the removal go through the open folder, so they act on the folder that
    // was scanned even if its path changes. A name that has vanished meanwhile is skipped.
    if (::fstatat(::dirfd(folder.get()), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(status.st_mode)) continue;
    // A recent one may be another process's write in progress.
    if (status.st_mtime > now - static_cast<time_t>(cLeftoverAgeSeconds)) continue;
    if (::unlinkat(::dirfd(folder.get()), name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

void WriteFileWhole(const FileLocation& target, const std::function<void(FileWritingPath&)>& write) {
  StagedFile staged(target);
  write(staged.Path());
  staged.Commit();
}
