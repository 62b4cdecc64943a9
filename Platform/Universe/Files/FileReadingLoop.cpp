/*
 * Splits a byte range into reads of at most one chunk. Start reads the first chunk at once, so
 * Current is ready before the first pass, and operator++ takes the consumed chunk off the count
 * before reading the next.
 */
#include "Platform/Universe/Files/FileReadingLoop.h"

#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileReadingPath.h"

FileReadingLoop::FileReadingLoop(Data chunk, const FileReadingPath& path, uint64_t from) : chunk(chunk) {
  Start(path, from);
}

FileReadingLoop::FileReadingLoop(Data chunk, const FileReadingPath& path, uint64_t from, uint64_t to) : chunk(chunk) {
  Start(path, from, to);
}

FileReadingLoop::FileReadingLoop(Data chunk, const FileReadingPath& path, const Range<unsigned long>& range)
    : chunk(chunk) {
  Start(path, range);
}

void FileReadingLoop::Start(const FileReadingPath& path, uint64_t from) { Start(path, from, path.Length()); }

void FileReadingLoop::Start(const FileReadingPath& path, uint64_t from, uint64_t to) {
  reader.Start(path, from);
  current = ConstData();
  // Compared before subtracting, because the unsigned difference of a reversed range would wrap;
  // such a range gives a finished loop.
  remaining = to > from ? static_cast<int64_t>(to - from) : 0;
  if (remaining > 0) Read();
}

void FileReadingLoop::Start(const FileReadingPath& path, const Range<unsigned long>& range) {
  Start(path, range.start, range.end);
}

void FileReadingLoop::Read() {
  uint64_t room = chunk.Length();
  // The last read is cut to the range: 5000 bytes through a 2048-byte chunk go as 2048, 2048 and
  // 904.
  if (room > static_cast<uint64_t>(remaining)) room = static_cast<uint64_t>(remaining);
  Buffer into(Data(chunk.Start(), static_cast<size_t>(room)));
  reader >> into;
  current = into.Written();
  // Nothing read where the range says there is more: the file ended early. Asking for its
  // length before every chunk would cost more than the read.
  if (current.IsEmpty()) throw FileReadingLoopEndOfFileError();
}

FileReadingLoop& FileReadingLoop::operator++() {
  // Counts what was really read, so a short read leaves its rest for the next one.
  remaining -= static_cast<int64_t>(current.Length());
  current = ConstData();
  if (remaining > 0) Read();
  return *this;
}
