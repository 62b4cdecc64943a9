/*
 * Holds the character classes as compile-time constants and encodes bytes against one of them. An
 * escape is written in two stages: the "%" goes out at once, then Flush writes the two digits as
 * room allows. What is left over is kept in the object, so the next call can finish it before it
 * reads more input.
 */
#include "Platform/Universe/URLs/URLEncoder.h"

#include "Platform/Universe/Basics/Ascii.h"

namespace {

// The sets have static storage because the accessors return references to them and an encoder
// keeps only a pointer to its set.
constexpr ByteSet cAlphanumeric = ByteSet().WithRange('a', 'z').WithRange('A', 'Z').WithRange('0', '9');
constexpr ByteSet cUnreserved = cAlphanumeric.WithAll("-_.!~*'()");
constexpr ByteSet cPChar = cUnreserved.WithAll(":@&=+$,");
constexpr ByteSet cPCharNoColon = cUnreserved.WithAll("@&=+$,");
constexpr ByteSet cUricNoSlash = cUnreserved.WithAll(";?:@&=+$,");
constexpr ByteSet cUric = cUnreserved.WithAll(";/?:@&=+$,");
constexpr ByteSet cRegname = cUnreserved.WithAll("$,;:@&=+");
constexpr ByteSet cUserInfo = cUnreserved.WithAll(";:&=+$,");
constexpr ByteSet cRelSegment = cUnreserved.WithAll(";@&=+$,");
constexpr ByteSet cRelPChar = cUnreserved.WithAll("@&=+$,");
constexpr ByteSet cRelSegmentPlusPercent = cRelSegment.With('%');
constexpr ByteSet cRelPCharPlusPercent = cRelPChar.With('%');

}  // namespace

const ByteSet& URLEncoder::Unreserved() { return cUnreserved; }
const ByteSet& URLEncoder::PChar() { return cPChar; }
const ByteSet& URLEncoder::PCharNoColon() { return cPCharNoColon; }
const ByteSet& URLEncoder::UricNoSlash() { return cUricNoSlash; }
const ByteSet& URLEncoder::Uric() { return cUric; }
const ByteSet& URLEncoder::Regname() { return cRegname; }
const ByteSet& URLEncoder::UserInfo() { return cUserInfo; }
const ByteSet& URLEncoder::RelSegment() { return cRelSegment; }
const ByteSet& URLEncoder::RelPChar() { return cRelPChar; }
const ByteSet& URLEncoder::RelSegmentPlusPercent() { return cRelSegmentPlusPercent; }
const ByteSet& URLEncoder::RelPCharPlusPercent() { return cRelPCharPlusPercent; }

void URLEncoder::Flush(Buffer& out) {
  while (pendingHexDigits > 0 && !out.IsFull()) {
    // The high digit goes first: a space, 0x20, writes "2" with two digits pending and "0" with
    // one.
    unsigned nibble = pendingHexDigits == 2 ? byte >> 4 : byte & 15;
    out.Put(static_cast<unsigned char>(Ascii::HexDigit(nibble)));
    --pendingHexDigits;
  }
}

void URLEncoder::operator()(ConstBuffer& in, Buffer& out) {
  Flush(out);
  // Digits still pending end the loop, since the next escape would overwrite the byte they come
  // from. With room for only two bytes, a space leaves "%2" and one digit pending.
  while (pendingHexDigits == 0 && !in.AtEnd() && !out.IsFull()) {
    unsigned char c = in.Take();
    if (set->Contains(c)) {
      out.Put(c);
    } else {
      out.Put('%');
      byte = c;
      pendingHexDigits = 2;
      Flush(out);
    }
  }
}

uint32_t URLEncoder::EncodedLength(ConstData data, const ByteSet& set) {
  uint32_t length = 0;
  // "a b" with the space outside the set counts 1 + 3 + 1 = 5. The sum must match what the encoder
  // writes, because URLBuilder sizes its buffer by it.
  for (size_t i = 0; i < data.Length(); ++i) length += set.Contains(data[i]) ? 1 : 3;
  return length;
}

bool URLEncoder::IsEncoded(ConstData data, const ByteSet& set) {
  for (size_t i = 0; i < data.Length(); ++i) {
    if (data[i] != '%' && !set.Contains(data[i])) return false;
  }
  return true;
}
