// Percent codings into owned strings.
#include "Platform/Universe/Basics/PercentCoding.h"

#include <vector>

#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Basics/HexDecoder.h"

// Builds the coded text in a vector and copies it into an owned string at the end. Encoding and
// decoding both work byte by byte, whatever the character encoding.
Stringy PercentEncode(const ConstData& data) {
  // Three output bytes per input byte at most.
  std::vector<char> out;
  out.reserve(data.Length() * 3);
  const ByteSet& plain = Ascii::Alphanumeric_();
  for (size_t i = 0; i < data.Length(); ++i) {
    unsigned char b = data[i];
    if (plain.Contains(b)) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back('%');
      // The high half goes first: "/" is 0x2F and becomes "%2f".
      out.push_back(Ascii::HexDigit(b >> 4));
      out.push_back(Ascii::HexDigit(b & 0x0F));
    }
  }
  if (out.empty()) return Stringy("");
  return Stringy(out.data(), static_cast<unsigned long>(out.size()));
}

Stringy PercentDecode(const ConstData& data) {
  std::vector<char> out;
  out.reserve(data.Length());
  const ByteSet& hex = Ascii::HexDigits();
  for (size_t i = 0; i < data.Length(); ++i) {
    unsigned char b = data[i];
    // Both digits must lie inside the range: "%41" passes with 2 < 3, while "%4" fails and its "%"
    // is copied as it is.
    if (b == '%' && i + 2 < data.Length() && hex.Contains(data[i + 1]) && hex.Contains(data[i + 2])) {
      out.push_back(static_cast<char>(HexDecoder::Decode(data[i + 1], data[i + 2])));
      // Skips the two digits; the loop's own step passes the "%".
      i += 2;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  // An empty vector may return a null data pointer, so the empty result is built from a literal.
  if (out.empty()) return Stringy("");
  return Stringy(out.data(), static_cast<unsigned long>(out.size()));
}
