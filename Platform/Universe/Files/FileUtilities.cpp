#include "Platform/Universe/Files/FileUtilities.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "Platform/Universe/Basics/UniqueHandles.h"
#include "Platform/Universe/Files/DataFolder.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingLoop.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/Files/TemporaryFolder.h"

namespace {

constexpr mode_t cNewDirectoryMode = 0777;
constexpr mode_t cWriteBits = 0222;
constexpr size_t cCompareChunkBytes = 2048;
constexpr const char cTemporaryPrefix[] = "tmp";
constexpr const char cNumberedPrefix[] = "__";
// Numbered names tried before MakeTemporaryFileLocation gives up with FileExistsError.
constexpr unsigned cTemporaryNameAttempts = 1000;

uint32_t temporaryCounter = 0;
bool randInitialized = false;

bool IsEmptyPath(const FileLocation& location) { return location.FullPathName()[0] == 0; }

bool Exists(const char* path) {
  struct stat status;
  return ::lstat(path, &status) == 0;
}

bool IsSameFile(const FileLocation& a, const FileLocation& b) {
  struct stat x, y;
  return ::stat(a.FullPathName(), &x) == 0 && ::stat(b.FullPathName(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

// Whether one of the "/"-separated components of the path is `word`, ignoring case.
bool HasComponentIgnoringCase(const std::string& path, const char* word) {
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (::strcasecmp(path.substr(at, end - at).c_str(), word) == 0) return true;
    at = end + 1;
  }
  return false;
}

std::string RealPathOf(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
  if (!real) {
    if (errno == ENOENT) throw FileItemError();
    FileErrors::ThrowUtilitiesError(errno);
  }
  return real.get();
}

// Whether a real (link-free, absolute) folder path lies in the installed data folder
// or is that folder. While none is installed: whether it lies in any folder with the
// reserved name.
bool LiesInDataFolder(const std::string& realFolder) {
  FileLocation installed = GetDataFolder();
  if (installed.IsEmpty()) return HasComponentIgnoringCase(realFolder, FileUtilities::cDataDirectoryName);
  std::unique_ptr<char, void (*)(void*)> real(::realpath(installed.FullPathName(), nullptr), std::free);
  if (!real) return false;  // nothing lies in a data folder that is not there
  std::string data = real.get();
  if (realFolder == data) return true;
  if (data.back() != '/') data += '/';
  return realFolder.compare(0, data.size(), data) == 0;
}

// Opens a folder given by its real path one component at a time without following
// links, so a component swapped for a link after the path was resolved is refused.
// O_PATH: only search permission is needed on the way.
UniqueFd OpenFolderWithoutLinks(const std::string& realFolder) {
  constexpr int cFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd folder(::open("/", cFlags));
  if (!folder) FileErrors::ThrowUtilitiesError(errno);
  size_t at = 0;
  while (at < realFolder.size()) {
    size_t end = realFolder.find('/', at);
    if (end == std::string::npos) end = realFolder.size();
    const std::string component = realFolder.substr(at, end - at);
    at = end + 1;
    if (component.empty()) continue;
    int next = ::openat(folder.Get(), component.c_str(), cFlags);
    if (next == -1) {
      if (errno == ELOOP || errno == ENOTDIR) throw DirectoryNotFoundError();
      if (errno == ENOENT) throw FileItemError();
      FileErrors::ThrowUtilitiesError(errno);
    }
    folder.Reset(next);
  }
  return folder;
}

// The copy is made in a staging file beside the destination, flushed, and only then
// renamed into place: a copy that fails part way (a full disk, a size limit) or a
// crash never leaves half a file under the destination's name, an old destination
// stays as it was until the new one is complete, and a process that has the old file
// mapped keeps its pages. Without `replace` the last step refuses a file that
// appeared under the name meanwhile.
void CopyWithTime(const FileLocation& from, const FileLocation& to, bool replace) {
  FileItem source(from);
  if (!source.IsFile()) throw FileNotFoundError();
  if (replace && IsSameFile(from, to)) return;  // replacing it would gain nothing
  if (!replace && Exists(to.FullPathName())) throw FileExistsError();
  FileReadingPath input(from);
  StagedFile staged(to);
  FileUtilities::CopyContent(input, staged.Path(), static_cast<uint64_t>(source.Length()));
  input.Close();
  FileItem copy(staged.StagingLocation());
  copy.SetModificationTime(source.ModificationTime());
  copy.Set();
  if (replace)
    staged.Commit();
  else
    staged.CommitAsNew();
}

// Removes the entry `name` of the open folder `parentFd`, and everything below it when
// it is a folder. Links are removed as links; a folder is opened with O_NOFOLLOW, so a
// folder swapped for a link while we walk is never entered.
void RemoveTreeAt(int parentFd, const char* name) {
  struct stat status;
  if (::fstatat(parentFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    FileErrors::ThrowUtilitiesError(errno);
  }
  if (!S_ISDIR(status.st_mode)) {
    if (::unlinkat(parentFd, name, 0) != 0 && errno != ENOENT) FileErrors::ThrowUtilitiesError(errno);
    return;
  }
  UniqueFd fd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP || errno == ENOTDIR) {
      if (::unlinkat(parentFd, name, 0) != 0 && errno != ENOENT) FileErrors::ThrowUtilitiesError(errno);
      return;
    }
    FileErrors::ThrowUtilitiesError(errno);
  }
  UniqueDir dir = AdoptFolder(fd);
  if (!dir) FileErrors::ThrowUtilitiesError(errno);
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  for (const std::string& child : names) RemoveTreeAt(::dirfd(dir.get()), child.c_str());
  dir.reset();
  if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) FileErrors::ThrowUtilitiesError(errno);
}

}  // namespace

void FileUtilities::DeleteFile(const FileLocation& location) {
  if (IsEmptyPath(location)) throw FileNotFoundError();
  if (::unlink(location.FullPathName()) != 0) FileErrors::ThrowUtilitiesError(errno);
}

void FileUtilities::ForceNonexistence(const FileLocation& location) {
  FileItem item;
  if (!item.TryToGet(location)) return;
  if (item.IsFile())
    DeleteFile(location);
  else if (item.IsDirectory())
    DeleteDirectory(location);
}

void FileUtilities::CopyFile(const FileLocation& from, const FileLocation& to) { CopyWithTime(from, to, false); }

void FileUtilities::ForceCopyFile(const FileLocation& from, const FileLocation& to) { CopyWithTime(from, to, true); }

void FileUtilities::CopyContent(const FileReadingPath& from, const FileWritingPath& to, uint64_t length,
                                size_t chunkBytes) {
  if (chunkBytes == 0) chunkBytes = cCopyChunkBytes;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunkBytes]);
  FileReader reader(from, 0);
  FileWriter writer(to, 0);
  while (length > 0) {
    size_t part = length < chunkBytes ? static_cast<size_t>(length) : chunkBytes;
    reader >> Data(buffer.get(), buffer.get() + part);
    writer << ConstData(buffer.get(), buffer.get() + part);
    length -= part;
  }
}

void FileUtilities::StartWriteback(const FileReadingPath& file) {
  if (file.Descriptor() < 0) return;
  // Linux: queues the dirty pages for writing and returns at once.
  ::sync_file_range(file.Descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void FileUtilities::SyncFile(const FileLocation& location) {
  if (IsEmptyPath(location)) throw FileNotFoundError();
  UniqueFd fd(::open(location.FullPathName(), O_RDONLY | O_CLOEXEC));
  if (!fd) FileErrors::ThrowUtilitiesError(errno);
  if (::fsync(fd.Get()) != 0) FileErrors::ThrowUtilitiesError(errno);
}

void FileUtilities::MoveFile(const FileLocation& from, const FileLocation& to) {
  if (IsEmptyPath(from) || IsEmptyPath(to)) throw FileMoveError();
  FileItem source(from);
  if (!source.IsFile()) throw FileNotFoundError();
  if (Exists(to.FullPathName())) throw FileExistsError();
  if (::rename(from.FullPathName(), to.FullPathName()) == 0) return;
  if (errno != EXDEV) FileErrors::ThrowUtilitiesError(errno);
  CopyWithTime(from, to, false);
  DeleteFile(from);
}

void FileUtilities::ForceMoveFile(const FileLocation& from, const FileLocation& to) {
  if (IsEmptyPath(from) || IsEmptyPath(to)) throw FileMoveError();
  FileItem source;
  if (!source.TryToGet(from)) throw FileNotFoundError();
  if (!source.IsFile()) throw FileNotFoundError();
  FileItem destination;
  if (destination.TryToGet(to) && !destination.IsFile()) throw DirectoryFoundError();
  // rename replaces the old file in one step; deleting it first would lose it
  // whenever the move then failed.
  if (::rename(from.FullPathName(), to.FullPathName()) == 0) return;
  if (errno != EXDEV) FileErrors::ThrowUtilitiesError(errno);
  CopyWithTime(from, to, true);
  DeleteFile(from);
}

void FileUtilities::DeleteDirectory(const FileLocation& location) {
  if (IsEmptyPath(location)) throw DirectoryNotFoundError();
  FileItem item(location);
  if (!item.IsDirectory()) throw DirectoryNotFoundError();
  if (::rmdir(location.FullPathName()) != 0) FileErrors::ThrowUtilitiesError(errno);
}

void FileUtilities::CreateDirectory(const FileLocation& location) {
  if (IsEmptyPath(location)) throw DirectoryNotFoundError();
  if (Exists(location.FullPathName())) throw FileExistsError();
  if (::mkdir(location.FullPathName(), cNewDirectoryMode) != 0) FileErrors::ThrowUtilitiesError(errno);
}

void FileUtilities::ForceDirectoryExistence(const FileLocation& location) {
  if (IsEmptyPath(location)) throw DirectoryNotFoundError();
  FileItem item;
  if (item.TryToGet(location)) {
    if (item.IsDirectory()) return;
    throw DirectoryNotFoundError();
  }
  if (::mkdir(location.FullPathName(), cNewDirectoryMode) == 0) return;
  int error = errno;
  // Another process may have made it in the meantime.
  if (error == EEXIST && item.TryToGet(location) && item.IsDirectory()) return;
  FileErrors::ThrowUtilitiesError(error);
}

void FileUtilities::DeleteBelowDataDirectoryTree(const FileLocation& directory) {
  std::string path = directory.FullPathName();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path.find("..") != std::string::npos || !HasComponentIgnoringCase(path, cDataDirectoryName))
    throw DirectoryNotFoundError();
  size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name == ".") throw DirectoryNotFoundError();
  // The name alone proves nothing: links in earlier components could lead anywhere.
  // Where the parent really is must lie in the data folder.
  const std::string realParent = RealPathOf(parent);
  if (!LiesInDataFolder(realParent)) throw DirectoryNotFoundError();
  UniqueFd parentFolder = OpenFolderWithoutLinks(realParent);
  struct stat status;
  if (::fstatat(parentFolder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) throw FileItemError();
  if (S_ISLNK(status.st_mode)) {
    // The link itself goes; what it points to is not ours to delete.
    if (::unlinkat(parentFolder.Get(), name.c_str(), 0) != 0) FileErrors::ThrowUtilitiesError(errno);
    return;
  }
  if (!S_ISDIR(status.st_mode)) throw DirectoryNotFoundError();
  RemoveTreeAt(parentFolder.Get(), name.c_str());
}

uint32_t FileUtilities::DiskUsage(const FileLocation& directory) {
  if (IsEmptyPath(directory)) return 0;
  uint64_t bytes = 0;
  for (FileLoop loop(directory); loop.Unfinished(); ++loop)
    if (loop.Item().IsFile()) bytes += static_cast<uint64_t>(loop.Item().Length());
  uint64_t kibibytes = bytes / 1024;
  return kibibytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kibibytes);
}

bool FileUtilities::SetFileReadOnly(const FileLocation& location, bool readOnly) {
  if (IsEmptyPath(location)) return false;
  struct stat status;
  if (::stat(location.FullPathName(), &status) != 0) FileErrors::ThrowUtilitiesError(errno);
  mode_t mode = status.st_mode & 07777;
  if (readOnly) {
    mode &= static_cast<mode_t>(~cWriteBits);
  } else {
    // Read without umask(0): other threads creating files meanwhile would get mode 0666.
    mode = static_cast<mode_t>((mode | cWriteBits) & ~StagedFile::CurrentUmask());
  }
  if (::chmod(location.FullPathName(), mode) != 0) FileErrors::ThrowUtilitiesError(errno);
  return readOnly;
}

FileLocation FileUtilities::DirectoryName(const FileLocation& location) {
  const char* path = location.FullPathName();
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return FileLocation();
  std::string before(path, static_cast<size_t>(slash - path));
  return FileLocation(before.c_str());
}

bool FileUtilities::MakeTemporaryFileLocation(FileLocation& result, const char* tag) {
  // The names can be guessed, so the file is made here, new-only (O_EXCL, which
  // never follows a link), and a name already taken, a leftover or a planted link,
  // is passed over for the next number, never removed or written through.
  for (unsigned attempt = 1;; ++attempt) {
    std::string name = cNumberedPrefix;
    if (tag != nullptr) name += tag;
    name += std::to_string(temporaryCounter++);
    FileLocation location(GetTemporaryFolder(), name.c_str());
    try {
      FileWritingPath file(location, FileWritingPath::OpenNewFile());
      file.Close();
      result = location;
      return true;
    } catch (const FileExistsError&) {
      if (attempt == cTemporaryNameAttempts) throw;
    }
  }
}

bool FileUtilities::SameFileContent(const FileLocation& a, const FileLocation& b) {
  FileItem itemA, itemB;
  bool hasA = itemA.TryToGet(a), hasB = itemB.TryToGet(b);
  if (!hasA && !hasB) return true;
  if (hasA != hasB) return false;
  if (itemA.Length() != itemB.Length()) return false;
  FileReadingPath pathA(a), pathB(b);
  unsigned char chunkA[cCompareChunkBytes], chunkB[cCompareChunkBytes];
  FileReadingLoop loopA(Data(chunkA, chunkA + sizeof chunkA), pathA, 0, static_cast<uint64_t>(itemA.Length()));
  FileReadingLoop loopB(Data(chunkB, chunkB + sizeof chunkB), pathB, 0, static_cast<uint64_t>(itemB.Length()));
  while (loopA.Unfinished() && loopB.Unfinished()) {
    if (!(loopA.Current() == loopB.Current())) return false;
    ++loopA;
    ++loopB;
  }
  return loopA.Finished() && loopB.Finished();
}

FileLocation FileUtilitiesPL::GetTempDirectory() { return GetTemporaryFolder(); }

FileLocation FileUtilitiesPL::GetTemporaryFileLocation(const FileLocation& directory) {
  if (!randInitialized) {
    struct timeval now;
    ::gettimeofday(&now, nullptr);
    std::srand(static_cast<unsigned>(now.tv_usec));
    randInitialized = true;
  }
  for (;;) {
    std::string name = cTemporaryPrefix;
    for (size_t i = 0; i < cRandomLetters; ++i) name += static_cast<char>('A' + std::rand() % 26);
    FileLocation candidate(directory, name.c_str());
    if (!Exists(candidate.FullPathName())) return candidate;
  }
}

void DeleteFile(const FileLocation& location) { FileUtilities::DeleteFile(location); }
void ForceNonexistence(const FileLocation& location) { FileUtilities::ForceNonexistence(location); }
void CopyFile(const FileLocation& from, const FileLocation& to) { FileUtilities::CopyFile(from, to); }
void ForceCopyFile(const FileLocation& from, const FileLocation& to) { FileUtilities::ForceCopyFile(from, to); }
void MoveFile(const FileLocation& from, const FileLocation& to) { FileUtilities::MoveFile(from, to); }
void ForceMoveFile(const FileLocation& from, const FileLocation& to) { FileUtilities::ForceMoveFile(from, to); }
void DeleteDirectory(const FileLocation& location) { FileUtilities::DeleteDirectory(location); }
void CreateDirectory(const FileLocation& location) { FileUtilities::CreateDirectory(location); }
void ForceDirectoryExistence(const FileLocation& location) { FileUtilities::ForceDirectoryExistence(location); }
void DeleteBelowDataDirectoryTree(const FileLocation& directory) {
  FileUtilities::DeleteBelowDataDirectoryTree(directory);
}
uint32_t DiskUsage(const FileLocation& directory) { return FileUtilities::DiskUsage(directory); }
bool SetFileReadOnly(const FileLocation& location, bool readOnly) {
  return FileUtilities::SetFileReadOnly(location, readOnly);
}
FileLocation DirectoryName(const FileLocation& location) { return FileUtilities::DirectoryName(location); }
bool MakeTemporaryFileLocation(FileLocation& result, const char* tag) {
  return FileUtilities::MakeTemporaryFileLocation(result, tag);
}
bool SameFileContent(const FileLocation& a, const FileLocation& b) { return FileUtilities::SameFileContent(a, b); }
