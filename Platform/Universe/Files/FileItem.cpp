/*
 * Takes a stat snapshot of one path and answers questions from it. Get fills the snapshot and sets
 * valid, which the accessors demand before they read anything; a later change to the file shows
 * only after another Get. IsReadOnly and Checksum go to the file itself, and Set writes the
 * snapshot's times back.
 */
#include "Platform/Universe/Files/FileItem.h"

#include <cerrno>
#include <cstring>
#include <sys/time.h>
#include <unistd.h>

#include "Platform/Universe/Checksums/ChecksumReceiver.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileReadingLoop.h"
#include "Platform/Universe/Files/FileReadingPath.h"

namespace {

constexpr int64_t cMicrosecondsPerSecond = 1000000;

}  // namespace

FileItem::FileItem(const FileLocation& at) : location(at) { Get(); }

void FileItem::Get() {
  // Cleared first, so a failed stat leaves the item invalid instead of offering the previous
  // status.
  valid = false;
  if (::stat(location.FullPathName(), &status) != 0) throw FileItemError();
  valid = true;
}

void FileItem::Get(const FileLocation& at) {
  location = at;
  Get();
}

bool FileItem::TryToGet() {
  try {
    Get();
    return true;
  } catch (...) {
    return false;
  }
}

bool FileItem::TryToGet(const FileLocation& at) {
  try {
    Get(at);
    return true;
  } catch (...) {
    // Covers a throw from assigning the location, before the inner Get has cleared the flag.
    valid = false;
    return false;
  }
}

void FileItem::RequireValid() const {
  if (!valid) throw FileItemError();
}

FileType FileItem::Type() const {
  RequireValid();
  return AdviceFileTypes::TypeOfExtension(FileExtension(location.FullPathName()));
}

bool FileItem::IsDirectory() const {
  RequireValid();
  return S_ISDIR(status.st_mode);
}

bool FileItem::IsFile() const {
  RequireValid();
  return S_ISREG(status.st_mode);
}

bool FileItem::IsReadOnly() const {
  RequireValid();
  if (::access(location.FullPathName(), W_OK) == 0) return false;
  // Only a denied permission counts as read-only; a file removed since the snapshot, for instance,
  // throws.
  if (errno == EACCES) return true;
  throw FileItemError();
}

const char* FileItem::Name() const {
  RequireValid();
  const char* path = location.FullPathName();
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

int64_t FileItem::Length() const {
  RequireValid();
  return static_cast<int64_t>(status.st_size);
}

const FileLocation& FileItem::Location() const {
  RequireValid();
  return location;
}

Instant FileItem::ModificationTime() const {
  RequireValid();
  return Instant(static_cast<int64_t>(status.st_mtime) * cMicrosecondsPerSecond);
}

Instant FileItem::AccessTime() const {
  RequireValid();
  return Instant(static_cast<int64_t>(status.st_atime) * cMicrosecondsPerSecond);
}

void FileItem::SetModificationTime(Instant time) {
  RequireValid();
  // Integer division drops the fraction: 2500000 microseconds become 2 seconds.
  status.st_mtime = static_cast<time_t>(time.Microseconds() / cMicrosecondsPerSecond);
}

void FileItem::Set() const {
  RequireValid();
  // Zero-initialized, so the microsecond parts are 0; utimes expects the access time first and the
  // modification time second.
  struct timeval times[2]{};
  times[0].tv_sec = status.st_atime;
  times[1].tv_sec = status.st_mtime;
  if (::utimes(location.FullPathName(), times) != 0) throw FileItemError();
}

Instant FileItem::RoundToFileSystem(Instant time) { return time; }

// Reads the content as it is now, which may be newer than the snapshot.
uint32_t FileItem::Checksum() const {
  RequireValid();
  FileReadingPath path(location);
  unsigned char chunk[cChecksumChunkBytes];
  ChecksumReceiver checksum;
  for (FileReadingLoop loop(Data(chunk, sizeof chunk), path, 0); loop.Unfinished(); ++loop)
    checksum.Receive(loop.Current());
  return checksum.GetSum();
}
