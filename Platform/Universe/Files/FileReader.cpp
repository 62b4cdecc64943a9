/*
 * Reads with pread at the reader's own position, so the descriptor's shared offset is neither used
 * nor moved. ReadSome does the system call and advances the position by what arrived; the public
 * reads differ in how they treat a short read.
 */
#include "Platform/Universe/Files/FileReader.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileReadingPath.h"

namespace {

// One system call moves at most this much, so a count never overflows ssize_t.
constexpr size_t cMaxTransferBytes = 1u << 30;

}  // namespace

bool FileReader::Unfinished() const {
  if (path == nullptr) throw FileNotOpenError();
  return position < path->Length();
}

size_t FileReader::ReadSome(unsigned char* into, size_t size) {
  if (path == nullptr || !path->IsOpen()) throw FileNotOpenError();
  // A larger position would turn negative in the cast to off_t.
  if (position > static_cast<uint64_t>(LLONG_MAX)) throw FileSeekError();
  if (size > cMaxTransferBytes) size = cMaxTransferBytes;
  for (;;) {
    ssize_t got = ::pread(path->Descriptor(), into, size, static_cast<off_t>(position));
    if (got >= 0) {
      position += static_cast<uint64_t>(got);
      return static_cast<size_t>(got);
    }
    // A read interrupted by a signal has moved nothing, so it is repeated at the same position.
    if (errno != EINTR) FileErrors::ThrowReaderError(errno);
  }
}

FileReader& FileReader::operator>>(Buffer& buffer) {
  if (buffer.IsFull()) return *this;
  buffer.Advance(ReadSome(buffer.Current(), buffer.Room()));
  return *this;
}

FileReader& FileReader::ReadUntilFull(Buffer& buffer) {
  while (!buffer.IsFull()) {
    const size_t got = ReadSome(buffer.Current(), buffer.Room());
    if (got == 0) break;
    buffer.Advance(got);
  }
  return *this;
}

FileReader& FileReader::operator>>(Data range) {
  unsigned char* at = range.Start();
  while (at < range.End()) {
    size_t got = ReadSome(at, static_cast<size_t>(range.End() - at));
    // Bytes read before this point stay in the range, and the position stays past them.
    if (got == 0) throw EndOfFileError();
    at += got;
  }
  return *this;
}
