// The stored-string framing in memory.
#include "Platform/Universe/Basics/StoredStringy.h"

#include "Platform/Universe/Basics/ByteOrder.h"

// Checked before the header is touched: 1,022 text bytes give n = 1,023, the largest count the
// reader accepts.
void MakeStoredStringyHeader(unsigned long textLength, unsigned char header[cStoredStringyHeaderSize]) {
  if (textLength > cStoredStringyMaxLength) throw FormatError();
  header[0] = '[';
  // The count includes the NUL: a 5-byte text is framed with n = 6, so its whole frame takes 6 + 6
  // = 12 bytes.
  WriteBigEndian32(header + 1, static_cast<uint32_t>(textLength + 1));
  header[5] = ']';
}

uint32_t ReadStoredStringyHeader(const unsigned char header[cStoredStringyHeaderSize]) {
  uint32_t n = ReadBigEndian32(header + 1);
  if (header[0] != '[' || header[5] != ']' || n >= cStoredStringyCountLimit) throw FormatError();
  return n;
}

void WriteStringy(const Stringy& text, Buffer& out) {
  unsigned char header[cStoredStringyHeaderSize];
  MakeStoredStringyHeader(text.GetLength(), header);
  if (out.Room() < cStoredStringyHeaderSize + text.GetLength() + 1) throw DataOverflow();
  out << ConstData(header, sizeof header) << ConstData(text) << static_cast<unsigned char>(0);
}

void ReadStringy(Stringy& text, ConstBuffer& in) {
  if (in.Remaining() < cStoredStringyHeaderSize) throw FormatError();
  uint32_t n = ReadStoredStringyHeader(in.Current());
  // The header size is subtracted from the remaining bytes, which the check above keeps from
  // wrapping below zero.
  if (in.Remaining() - cStoredStringyHeaderSize < n) throw FormatError();
  const unsigned char* body = in.Current() + cStoredStringyHeaderSize;
  text = n ? Stringy(body, static_cast<unsigned long>(n - 1)) : Stringy();
  // The cursor moves last, once the text has been copied out of the body it points at.
  in.Advance(cStoredStringyHeaderSize + n);
}
