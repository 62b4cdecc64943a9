/*
 * Checks the byte sets, case tables, case filters, comparisons and hex digits for ASCII text. Each
 * named set is compared with a rule over all 256 byte values, so a missing member shows up as well
 * as an extra one. The other tests use chosen values at the borders, above all bytes from 0x80 up,
 * which case folding must leave alone.
 */
#include "Platform/Universe/Basics/Ascii.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

TEST(AsciiTest, NamedSetsHoldExactlyTheirMembers) {
  struct Case {
    const ByteSet& set;
    // The rule takes an int in the manner of the C library's character tests. The lambdas capture
    // nothing, which is what lets them convert to this plain function pointer.
    int (*rule)(int);
    const char* name;
  } cases[] = {
      {Ascii::Printable(), [](int b) { return int(b >= 0x21 && b <= 0x7E); }, "Printable"},
      {Ascii::Unprintable(), [](int b) { return int(!(b >= 0x21 && b <= 0x7E)); }, "Unprintable"},
      {Ascii::PlainText(), [](int b) { return int(b >= 0x20 && b <= 0x7E); }, "PlainText"},
      {Ascii::Control(), [](int b) { return int(b < 0x20 || b == 0x7F); }, "Control"},
      {Ascii::High(), [](int b) { return int(b >= 0x80); }, "High"},
      {Ascii::WhiteSpace(), [](int b) { return int(b == '\t' || b == '\n' || b == '\r' || b == ' '); }, "WhiteSpace"},
      {Ascii::LinearWhiteSpace(), [](int b) { return int(b == '\t' || b == ' '); }, "LinearWhiteSpace"},
      {Ascii::Alphabetic(), [](int b) { return int(b < 128 && std::isalpha(b)); }, "Alphabetic"},
      {Ascii::Numeric(), [](int b) { return int(b >= '0' && b <= '9'); }, "Numeric"},
      {Ascii::Alphanumeric(), [](int b) { return int(b < 128 && std::isalnum(b)); }, "Alphanumeric"},
      {Ascii::Punctuation(), [](int b) { return int(b < 128 && std::ispunct(b)); }, "Punctuation"},
      {Ascii::HexDigits(), [](int b) { return int(b < 128 && std::isxdigit(b)); }, "HexDigits"},
      {Ascii::Alphabetic_(), [](int b) { return int(b == '_' || (b < 128 && std::isalpha(b))); }, "Alphabetic_"},
      {Ascii::Alphanumeric_(), [](int b) { return int(b == '_' || (b < 128 && std::isalnum(b))); }, "Alphanumeric_"},
  };
  for (const Case& c : cases)
    for (int b = 0; b < 256; ++b)
      EXPECT_EQ(c.set.Contains(static_cast<unsigned char>(b)), c.rule(b) != 0) << c.name << " byte " << b;
  // The vertical tab and form feed are left out here, although the C library's isspace accepts
  // both in the C locale.
  EXPECT_FALSE(Ascii::WhiteSpace().Contains('\v'));
  EXPECT_FALSE(Ascii::WhiteSpace().Contains('\f'));
}

TEST(AsciiTest, CaseTablesChangeOnlyAsciiLetters) {
  EXPECT_TRUE(Ascii::CaseTablesAreCorrect());
  EXPECT_EQ(Ascii::lowercaseTable['Q'], 'q');
  EXPECT_EQ(Ascii::uppercaseTable['q'], 'Q');
  // 0xC4 and 0xE4 differ by 0x20, just as 'A' and 'a' do, so a table that shifted by that bit
  // alone would change them.
  EXPECT_EQ(Ascii::lowercaseTable[0xC4], 0xC4);
  EXPECT_EQ(Ascii::uppercaseTable[0xE4], 0xE4);
  // '@' is 0x40, the byte right before 'A', and catches a letter range that starts one too early.
  EXPECT_EQ(Ascii::lowercaseTable['@'], '@');
}

// Six bytes go into room for four: the filter converts "MiXe", stops, and leaves "D" and 0xC4
// unread. After the reset a second filter carries on from that place, so input can be handled in
// pieces without loss.
TEST(AsciiTest, CaseFiltersStopAtAFullOutput) {
  unsigned char out[4];
  Buffer buffer(out, 4);
  ConstBuffer in(ConstData("MiXeD\xC4"));
  Ascii::lowerCase(in, buffer);
  EXPECT_EQ(buffer.Written(), ConstData("mixe"));
  EXPECT_EQ(in.Unread(), ConstData("D\xC4"));
  buffer.Reset();
  // Called through the base type to show that the filter works where a general DataFilter is
  // expected.
  DataFilter& raise = Ascii::raiseCase;
  raise(in, buffer);
  EXPECT_EQ(buffer.Written(), ConstData("D\xC4"));
  buffer.Reset();
  Ascii::raiseCase(ConstData("ab"), buffer);
  EXPECT_EQ(buffer.Written(), ConstData("AB"));
}

TEST(AsciiTest, CaseFoldingComparisons) {
  struct Case {
    const char* a;
    const char* b;
    // Lower-case folding decides the order, and where one text is the start of the other the
    // shorter comes first: "AB" before "abc".
    int lower;  // sign of CompareLowercase
    bool equal;
  } cases[] = {
      {"abc", "ABD", -1, false}, {"ab", "AB", 0, true}, {"abc", "AB", 1, false},   {"AB", "abc", -1, false},
      {"", "", 0, true},         {"_", "a", -1, false}, {"Zeta", "zETA", 0, true}, {"\xC4", "\xE4", -1, false},
  };
  for (const Case& c : cases) {
    int r = Ascii::CompareLowercase(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since the table states just the sign.
    EXPECT_EQ((r > 0) - (r < 0), c.lower) << c.a << " / " << c.b;
    EXPECT_EQ(Ascii::EqualIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
  EXPECT_EQ(Ascii::CompareLowercase("abc", "AB"), 1);
  // Upper-case folding orders "_" after letters, lower-case folding before.
  EXPECT_GT(Ascii::CompareUppercase("_", "a"), 0);
  // '_' is 0x5F, which lies above 'A' to 'Z' (0x41 to 0x5A) and below 'a' (0x61). Two lists sorted
  // by different foldings therefore cannot be merged or searched with one comparison.
  EXPECT_LT(Ascii::CompareLowercase("_", "a"), 0);
}

TEST(AsciiTest, HexDigitsBothWays) {
  EXPECT_EQ(Ascii::HexDigitValue('A'), 10u);
  EXPECT_EQ(Ascii::HexDigitValue('a'), 10u);
  EXPECT_EQ(Ascii::HexDigitValue('f'), 15u);
  EXPECT_EQ(Ascii::HexDigitValue('9'), 9u);
  std::string digits;
  // Values 10 to 15 are written in lower case, while reading accepts both cases.
  for (unsigned long n = 0; n < 16; ++n) digits += Ascii::HexDigit(n);
  EXPECT_EQ(digits, "0123456789abcdef");
}
