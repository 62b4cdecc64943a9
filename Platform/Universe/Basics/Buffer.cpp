// Cursor copies between buffers.
#include "Platform/Universe/Basics/Buffer.h"

#include <algorithm>

Buffer& operator<<(Buffer& out, ConstBuffer& in) {
  size_t n = std::min(out.Room(), in.Remaining());
  // Empty cursors may hold null pointers, which memcpy must not be given even for zero bytes.
  if (n) {
    std::memcpy(out.Current(), in.Current(), n);
    out.Advance(n);
    in.Advance(n);
  }
  return out;
}

Buffer& operator<<(Buffer& out, ConstData bytes) {
  if (bytes.Length() > out.Room()) throw DataOverflow();
  if (!bytes.IsEmpty()) {
    // memmove allows the source to overlap the room being written.
    std::memmove(out.Current(), bytes.Start(), bytes.Length());
    out.Advance(bytes.Length());
  }
  return out;
}
