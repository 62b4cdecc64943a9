// Bytes to hexadecimal text.
#include "Platform/Universe/Basics/HexEncoder.h"

void HexEncoder::operator()(ConstBuffer& in, Buffer& out) {
  if (pending && !out.IsFull()) {
    out.Put(pending);
    pending = 0;
  }
  size_t n = in.Remaining() < out.Room() / 2 ? in.Remaining() : out.Room() / 2;
  const unsigned char* from = in.Current();
  unsigned char* to = out.Current();
  for (size_t i = 0; i < n; ++i) {
    to[2 * i] = Digit1(from[i]);
    to[2 * i + 1] = Digit0(from[i]);
  }
  in.Advance(n);
  out.Advance(2 * n);
  if (in.AtEnd() || out.IsFull()) return;
  // One byte of room is left: the high digit now, the low one next time.
  unsigned char b = in.Take();
  out.Put(Digit1(b));
  pending = Digit0(b);
}
