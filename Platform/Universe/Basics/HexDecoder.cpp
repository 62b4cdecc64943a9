// Hexadecimal text to bytes.
#include "Platform/Universe/Basics/HexDecoder.h"

#include "Platform/Universe/Basics/Ascii.h"

// Turns digit pairs into bytes, "4" and "f" giving 0x4f, while pending carries an unpaired digit
// from one call to the next.
unsigned char HexDecoder::Decode(unsigned char first, unsigned char second) {
  return static_cast<unsigned char>((Ascii::HexDigitValue(first) << 4) | Ascii::HexDigitValue(second));
}

unsigned char HexDecoder::GetFiltered(ConstBuffer& in, const ByteSet& set) {
  while (!in.AtEnd()) {
    unsigned char b = in.Take();
    if (set.Contains(b)) return b;
  }
  return 0;
}

void HexDecoder::operator()(ConstBuffer& in, Buffer& out) {
  const ByteSet& digits = Ascii::HexDigits();
  // 0 can mean "none" because no digit character is a NUL byte.
  if (!pending) pending = GetFiltered(in, digits);
  while (pending) {
    // Tested before a second digit is consumed, so a full output loses nothing.
    if (out.IsFull()) return;
    unsigned char second = GetFiltered(in, digits);
    if (!second) return;  // the pending digit waits for the next call
    out.Put(Decode(pending, second));
    pending = GetFiltered(in, digits);
  }
}
