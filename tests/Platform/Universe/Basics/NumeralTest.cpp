/*
 * Checks numbers written as text in bases from 2 to 36, with sign, zero padding and the extreme
 * values of the integer types.
 */
#include "Platform/Universe/Basics/Numeral.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {
std::string Text(const Numeral& n) { return MakeString(n); }
}  // namespace

TEST(NumeralTest, WritesDigitsInAnyBaseWithSignAndPadding) {
  EXPECT_EQ(Text(Numeral(0u, 10)), "0");
  EXPECT_EQ(Text(Numeral(-5, 10)), "-5");
  // Padding counts digits without the sign, so four digits make five characters.
  EXPECT_EQ(Text(Numeral(-5, 10).PadTo(4)), "-0005");
  EXPECT_EQ(Text(Numeral(255u, 16)), "ff");
  // The magnitude, 2^63, does not fit in a long long, so negating the value in its own type would
  // overflow.
  EXPECT_EQ(Text(Numeral(LLONG_MIN, 10)), "-9223372036854775808");
  EXPECT_EQ(Text(Numeral(ULLONG_MAX, 2)), std::string(64, '1'));
  EXPECT_EQ(Text(Numeral(LLONG_MIN, 2)), "-1" + std::string(63, '0'));
  EXPECT_EQ(Text(Numeral(35u, 36)), "z");
  EXPECT_EQ(Text(Numeral(static_cast<signed char>(-128))), "-128");
  EXPECT_EQ(Text(Numeral(static_cast<unsigned short>(65535), 16)), "ffff");
  EXPECT_EQ(Text(Numeral(42u).PadTo(1)), "42");
}

TEST(NumeralTest, PaddingBeyondTheAreaStopsAtItsSize) {
  Numeral n(-1);
  n.PadTo(1000);
  // One place of the area is kept for the sign, so the digits stop one short and the whole text
  // just fills it.
  EXPECT_EQ(n.DigitCount(), Numeral::cDigitAreaSize - 1);
  std::string text = Text(n);
  EXPECT_EQ(text.size(), Numeral::cDigitAreaSize);
  EXPECT_EQ(text.front(), '-');
  EXPECT_EQ(text.back(), '1');
}

TEST(NumeralTest, SignAndDigitHelpers) {
  EXPECT_EQ(Numeral::Sign(-3), '-');
  EXPECT_EQ(Numeral::Sign(3), '+');
  EXPECT_EQ(Numeral::Sign(0), ' ');
  EXPECT_EQ(Numeral::Digit(9), '9');
  EXPECT_EQ(Numeral::Digit(10), 'a');
  Numeral copy = Numeral(-77);
  Numeral other(1);
  other = copy;
  EXPECT_EQ(Text(other), "-77");  // copies keep their own text
}
