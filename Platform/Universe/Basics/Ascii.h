// Ascii: locale-independent byte classes, ASCII case tables and case-folding comparisons,
// and hexadecimal digits. Everything is built at compile time, so there is no first-use
// race. Bytes from 0x80 up are never changed by the case tables.
#pragma once

#include <array>

#include "Platform/Universe/Basics/ByteSet.h"
#include "Platform/Universe/Basics/DataFilter.h"

namespace AsciiTables {
constexpr std::array<unsigned char, 256> MakeCaseTable(bool lower) {
  std::array<unsigned char, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    if (lower && c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (!lower && c >= 'a' && c <= 'z') c -= 'a' - 'A';
    t[i] = static_cast<unsigned char>(c);
  }
  return t;
}
}  // namespace AsciiTables

class Ascii {
public:
  // The named byte sets.
  static const ByteSet& Printable();         // 0x21-0x7E
  static const ByteSet& Unprintable();       // every byte not Printable
  static const ByteSet& PlainText();         // 0x20-0x7E
  static const ByteSet& Control();           // 0x00-0x1F, 0x7F
  static const ByteSet& High();              // 0x80-0xFF
  static const ByteSet& WhiteSpace();        // tab, LF, CR, blank
  static const ByteSet& LinearWhiteSpace();  // tab, blank
  static const ByteSet& Alphabetic();        // A-Z, a-z
  static const ByteSet& Numeric();           // 0-9
  static const ByteSet& Alphanumeric();      // A-Z, a-z, 0-9
  static const ByteSet& Punctuation();       // 0x21-0x2F, 0x3A-0x40, 0x5B-0x60, 0x7B-0x7E
  static const ByteSet& HexDigits();         // 0-9, A-F, a-f
  static const ByteSet& Alphabetic_();       // A-Z, a-z, "_"
  static const ByteSet& Alphanumeric_();     // A-Z, a-z, 0-9, "_"

  static constexpr std::array<unsigned char, 256> lowercaseTable = AsciiTables::MakeCaseTable(true);
  static constexpr std::array<unsigned char, 256> uppercaseTable = AsciiTables::MakeCaseTable(false);

  // Copy bytes through a case table while out has room, advancing both cursors.
  static void LowerCase(ConstBuffer& in, Buffer& out);
  static void RaiseCase(ConstBuffer& in, Buffer& out);

  class CaseLoweringFilter : public DataFilter {
  public:
    constexpr CaseLoweringFilter() {}
    using DataFilter::operator();
    void operator()(ConstBuffer& in, Buffer& out) override { LowerCase(in, out); }
  };
  class CaseRaisingFilter : public DataFilter {
  public:
    constexpr CaseRaisingFilter() {}
    using DataFilter::operator();
    void operator()(ConstBuffer& in, Buffer& out) override { RaiseCase(in, out); }
  };
  // Shared and stateless: any thread may use them.
  static CaseLoweringFilter lowerCase;
  static CaseRaisingFilter raiseCase;

  // Equal lengths and equal bytes after lowering.
  static bool EqualIgnoringCase(ConstData a, ConstData b);
  // The difference of the first unequal pair after lowering (raising); on a common
  // prefix 1 when a is longer, -1 when shorter, 0 when both have the same length.
  static int CompareLowercase(ConstData a, ConstData b);
  static int CompareUppercase(ConstData a, ConstData b);

  // c - '0' below ':', else (c OR 0x20) - 'a' + 10; c is not checked.
  static unsigned HexDigitValue(unsigned char c) { return c < ':' ? unsigned(c) - '0' : unsigned(c | 0x20) - 'a' + 10; }
  // '0'-'9', then lower-case 'a' onwards.
  static char HexDigit(unsigned long n) { return static_cast<char>(n < 10 ? '0' + n : 'a' + n - 10); }

  static bool CheckCaseTables();
  static bool CaseTablesAreCorrect();
};
