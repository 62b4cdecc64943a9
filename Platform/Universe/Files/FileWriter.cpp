/*
 * Both stream operators feed one loop of pwrite calls that repeats until the whole range is
 * written; the descriptor's own offset is neither used nor moved.
 */
#include "Platform/Universe/Files/FileWriter.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileWritingPath.h"

namespace {

constexpr size_t cMaxTransferBytes = 1u << 30;  // per system call, within ssize_t

}  // namespace

void FileWriter::WriteAll(const unsigned char* bytes, size_t size) {
  if (size == 0) return;
  if (path == nullptr || !path->IsOpen()) throw FileNotOpenError();
  while (size > 0) {
    // off_t is signed, so a larger position would turn negative in the cast below.
    if (position > static_cast<uint64_t>(LLONG_MAX)) throw FileSeekError();
    size_t part = size < cMaxTransferBytes ? size : cMaxTransferBytes;
    ssize_t put = ::pwrite(path->Descriptor(), bytes, part, static_cast<off_t>(position));
    if (put < 0) {
      if (errno == EINTR) continue;
      FileErrors::ThrowWriterError(errno);
    }
    // A write of nothing with room asked for means no room is left.
    if (put == 0) FileErrors::ThrowWriterError(ENOSPC);
    // pwrite may take fewer bytes than asked, so all three move by what was really written.
    bytes += put;
    size -= static_cast<size_t>(put);
    position += static_cast<uint64_t>(put);
  }
}

FileWriter& FileWriter::operator<<(ConstData data) {
  WriteAll(data.Start(), data.Length());
  return *this;
}

FileWriter& FileWriter::operator<<(ConstBuffer& buffer) {
  size_t size = buffer.Remaining();
  WriteAll(buffer.Current(), size);
  // Reached only after a complete write; after a throw the buffer still counts everything as
  // unread.
  buffer.Advance(size);
  return *this;
}
