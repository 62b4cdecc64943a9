// Buffer and ConstBuffer: cursors {current, end, start} over borrowed byte ranges.
// A Buffer is written at its cursor: [start, current) is written, [current, end) is room.
// A ConstBuffer is read at its cursor: [start, current) is consumed, [current, end) unread.
// Neither owns its bytes; both are plain values copied freely.
#pragma once

#include "ConstData.h"
#include "Data.h"
#include "Platform/Universe/Basics/Exceptions.h"

class ConstBuffer {
public:
  constexpr ConstBuffer() : current(nullptr), end(nullptr), start(nullptr) {}
  ConstBuffer(ConstData data) : current(data.Start()), end(data.End()), start(data.Start()) {}
  ConstBuffer(const void* bytes, size_t length) : ConstBuffer(ConstData(bytes, length)) {}

  const unsigned char* Start() const { return start; }
  const unsigned char* Current() const { return current; }
  const unsigned char* End() const { return end; }
  size_t Remaining() const { return static_cast<size_t>(end - current); }
  bool AtEnd() const { return current == end; }
  ConstData Unread() const { return ConstData(current, end); }
  ConstData Consumed() const { return ConstData(start, current); }

  // The caller keeps n within Remaining().
  void Advance(size_t n) { current += n; }
  unsigned char Peek() const { return *current; }
  // Takes the next unread byte; the caller has checked AtEnd().
  unsigned char Take() { return *current++; }
  // Back to the first byte.
  void Rewind() { current = start; }

private:
  const unsigned char* current;
  const unsigned char* end;
  const unsigned char* start;
};

class Buffer {
public:
  constexpr Buffer() : current(nullptr), end(nullptr), start(nullptr) {}
  Buffer(Data data) : current(data.Start()), end(data.End()), start(data.Start()) {}
  Buffer(void* bytes, size_t length) : Buffer(Data(bytes, length)) {}

  unsigned char* Start() const { return start; }
  unsigned char* Current() const { return current; }
  unsigned char* End() const { return end; }
  size_t Room() const { return static_cast<size_t>(end - current); }
  bool IsFull() const { return current == end; }
  size_t WrittenLength() const { return static_cast<size_t>(current - start); }
  ConstData Written() const { return ConstData(static_cast<const unsigned char*>(start), current); }
  Data Free() const { return Data(current, end); }

  // The caller keeps n within Room().
  void Advance(size_t n) { current += n; }
  // Refilling starts again at the start.
  void Reset() { current = start; }
  // Writes one byte; DataOverflow when there is no room.
  void Put(unsigned char byte) {
    if (current == end) throw DataOverflow();
    *current++ = byte;
  }

private:
  unsigned char* current;
  unsigned char* end;
  unsigned char* start;
};

// Moves min(room, unread) bytes and advances both cursors; the rest stays unread.
Buffer& operator<<(Buffer& out, ConstBuffer& in);

// The text writers: the whole range or one byte at the cursor. When it does not fit,
// DataOverflow is thrown and nothing of it is written (what was written before stays).
Buffer& operator<<(Buffer& out, ConstData bytes);
inline Buffer& operator<<(Buffer& out, unsigned char byte) {
  out.Put(byte);
  return out;
}
inline Buffer& operator<<(Buffer& out, char byte) {
  out.Put(static_cast<unsigned char>(byte));
  return out;
}
