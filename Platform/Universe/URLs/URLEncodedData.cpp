/*
 * Compares two encoded texts in a single pass without a buffer, taking one decoded byte from each
 * side at a time.
 */
#include "Platform/Universe/URLs/URLEncodedData.h"

#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Basics/HexDecoder.h"
#include "Platform/Universe/URLs/URLEncoder.h"

namespace {

// The byte at `i` as it decodes, advancing `i` past it or past its whole escape.
unsigned char NextDecoded(ConstData text, size_t& i) {
  const ByteSet& hex = Ascii::HexDigits();
  // The length is tested first so that both digits exist. A "%" without two hex digits counts as
  // itself.
  if (text[i] == '%' && text.Length() - i >= 3 && hex.Contains(text[i + 1]) && hex.Contains(text[i + 2])) {
    unsigned char c = HexDecoder::Decode(text[i + 1], text[i + 2]);
    i += 3;
    return c;
  }
  return text[i++];
}

}  // namespace

bool URLEncodedData::IsEncodedIn(const ByteSet& set) const { return URLEncoder::IsEncoded(text, set); }

bool operator==(const URLEncodedData& a, const URLEncodedData& b) {
  ConstData x = a.EncodedText();
  ConstData y = b.EncodedText();
  size_t i = 0;
  size_t j = 0;
  while (i < x.Length() && j < y.Length()) {
    if (NextDecoded(x, i) != NextDecoded(y, j)) return false;
  }
  // Both texts must be used up, otherwise "ab" would equal "abc".
  return i == x.Length() && j == y.Length();
}
