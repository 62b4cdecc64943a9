#include "Platform/Universe/URLs/URLDecoder.h"

#include <vector>

#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Basics/HexDecoder.h"
#include "Platform/Universe/Basics/Stringy.h"

void URLDecoder::operator()(ConstBuffer& in, Buffer& out) {
  // Room is checked before every step, so a malformed escape never overflows the output:
  // a digit that does not fit waits in the holding state.
  while (!out.IsFull()) {
    if (state == holding) {
      out.Put(held);
      state = plain;
      continue;
    }
    if (in.AtEnd()) return;
    unsigned char c = in.Peek();
    switch (state) {
      case plain:
        in.Advance(1);
        if (c == '%') {
          state = afterPercent;
        } else {
          out.Put(c);
        }
        break;
      case afterPercent:
        if (Ascii::HexDigits().Contains(c)) {
          in.Advance(1);
          held = c;
          state = afterFirstDigit;
        } else {
          out.Put('%');
          state = plain;
        }
        break;
      case afterFirstDigit:
        if (Ascii::HexDigits().Contains(c)) {
          in.Advance(1);
          out.Put(HexDecoder::Decode(held, c));
          state = plain;
        } else {
          out.Put('%');
          state = holding;
        }
        break;
      case holding:
        break;
    }
  }
}

void URLDecoder::Flush(Buffer& out) {
  while (state != plain && !out.IsFull()) {
    if (state == holding) {
      out.Put(held);
      state = plain;
    } else {
      out.Put('%');
      state = state == afterFirstDigit ? holding : plain;
    }
  }
}

Stringy URLToStringy(ConstData data) {
  if (data.IsEmpty()) return Stringy();
  std::vector<unsigned char> bytes(data.Length());
  Buffer out(bytes.data(), bytes.size());
  URLDecoder decoder;
  ConstBuffer in(data);
  decoder(in, out);
  // Dropping "100%" to "100" would name another file: the unfinished escape stays text.
  decoder.Flush(out);
  return Stringy(out.Written());
}
