/*
 * Covers writing and reading decimal numbers and the overflow checks for 32-bit sums and products.
 * The simple reader throws on bad text, while ReadDecimalNumeral reports an outcome and follows
 * one of three policies: strict, saturating or atoi. The tables sit on the limits, where a value
 * is the last to fit or the first that does not. The atoi rows are also compared with the C
 * library's own strtol.
 */
#include "Platform/Universe/Basics/AsciiNumeral.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "Platform/Universe/Basics/CheckedArithmetic.h"

TEST(AsciiNumeralTest, WritesPaddedDecimalText) {
  struct Case {
    // minDigits pads with zeros and never cuts: 1234 with 2 stays "1234". Zero with no minimum
    // gives empty text, so a caller who wants "0" must ask for one digit.
    unsigned long value, minDigits;
    const char* text;
  } cases[] = {
      {7, 3, "007"},          {0, 0, ""},        {0, 1, "0"}, {4294967295ul, 0, "4294967295"},
      {12, 10, "0000000012"}, {1234, 2, "1234"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeString(MakeAsciiDecimalNumeral(c.value, c.minDigits)), c.text) << c.value;
  // Ten characters are the most a numeral holds, so eleven digits throw, whether they come from
  // padding or, as on the next line, from the value itself.
  EXPECT_THROW(MakeAsciiDecimalNumeral(1, 11), ConstDataCapacityExceeded);
  EXPECT_THROW(MakeAsciiDecimalNumeral(10000000000ul, 0), ConstDataCapacityExceeded);
  EXPECT_STREQ(MakeAsciiDecimalNumeral(5, 2).Text(), "05");
}

TEST(AsciiNumeralTest, ReadsDigitsOnlyWithinThirtyTwoBits) {
  EXPECT_EQ(ReadAsciiDecimalNumeral("4294967295"), 0xFFFFFFFFu);
  EXPECT_EQ(ReadAsciiDecimalNumeral("0"), 0u);
  EXPECT_EQ(ReadAsciiDecimalNumeral("000123"), 123u);
  EXPECT_THROW(ReadAsciiDecimalNumeral("4294967296"), NumeralTooLarge);
  // This is the largest value with one more digit, so it overflows in the multiplication by ten,
  // where the line above overflows in adding the last digit.
  EXPECT_THROW(ReadAsciiDecimalNumeral("42949672950"), NumeralTooLarge);
  EXPECT_THROW(ReadAsciiDecimalNumeral("99999999999999999999999"), NumeralTooLarge);
  for (const char* bad : {"+1", "1 ", "", " 1", "-0", "1a", "0x10"})
    EXPECT_THROW(ReadAsciiDecimalNumeral(bad), NotANumeral) << '"' << bad << '"';
}

TEST(AsciiNumeralTest, CheckedArithmeticKeepsThirtyTwoBitLimits) {
  EXPECT_TRUE(CanAdd(0xFFFFFFFEul, 1));
  EXPECT_FALSE(CanAdd(0xFFFFFFFFul, 1));
  // An operand already beyond 32 bits is refused even when adding 0. The product on the next line
  // differs: a factor of 0 makes any other factor acceptable.
  EXPECT_FALSE(CanAdd(0x100000000ul, 0));
  EXPECT_TRUE(CanMultiply(0, 0xFFFFFFFFFul));
  // 429496729 times 10 is 4294967290 and fits, while one more gives 4294967300, just above
  // 4294967295.
  EXPECT_TRUE(CanMultiply(429496729ul, 10));
  EXPECT_FALSE(CanMultiply(429496730ul, 10));
  EXPECT_TRUE(CanMultiply(0xFFFFFFFFul, 1));
}

TEST(AsciiNumeralTest, ReadsDecimalTextByEachPolicy) {
  using P = DecimalPolicy;
  using R = DecimalReading;
  // One text read under one policy, with every field of the result. A failed strict reading leaves
  // magnitude 0, and tooLarge also sets saturated, so that flag alone does not tell that a value
  // was read.
  struct Case {
    const char* text;
    DecimalPolicy policy;
    // The largest magnitude accepted. Strict refuses what lies above it, saturating cuts to it
    // ("100" with 99 gives 99), and atoi ignores it.
    uint32_t bound;
    DecimalReading::Outcome outcome;
    uint32_t magnitude;
    // The sign is kept apart from the magnitude, so a lone "-" is negative with magnitude 0, and
    // -2147483648 can be held as 2147483648 without overflow.
    bool negative, saturated;
  } cases[] = {
      // Strict: digits only, at least one, at most the bound; the first fault decides.
      {"0", P::strict, 10, R::read, 0, false, false},
      {"007", P::strict, 10, R::read, 7, false, false},
      {"10", P::strict, 10, R::read, 10, false, false},
      {"11", P::strict, 10, R::tooLarge, 0, false, true},
      {"65535", P::strict, 65535, R::read, 65535, false, false},
      {"65536", P::strict, 65535, R::tooLarge, 0, false, true},
      {"4294967295", P::strict, cMaximumU32, R::read, 4294967295u, false, false},
      {"4294967296", P::strict, cMaximumU32, R::tooLarge, 0, false, true},
      {"99999999999x", P::strict, cMaximumU32, R::tooLarge, 0, false, true},
      {"1x99999999999", P::strict, cMaximumU32, R::notANumeral, 0, false, false},
      {"", P::strict, cMaximumU32, R::notANumeral, 0, false, false},
      {" 1", P::strict, cMaximumU32, R::notANumeral, 0, false, false},
      {"1 ", P::strict, cMaximumU32, R::notANumeral, 0, false, false},
      {"+1", P::strict, cMaximumU32, R::notANumeral, 0, false, false},
      {"-1", P::strict, cMaximumU32, R::notANumeral, 0, false, false},
      {"0", P::strict, 0, R::read, 0, false, false},
      {"1", P::strict, 0, R::tooLarge, 0, false, true},
      // Saturating: C's white space and one sign first, reading stops at another byte.
      {"", P::saturating, cMaximumU32, R::read, 0, false, false},
      {"abc", P::saturating, cMaximumU32, R::read, 0, false, false},
      {" \t\n\v\f\r42x", P::saturating, cMaximumU32, R::read, 42, false, false},
      {"+7", P::saturating, cMaximumU32, R::read, 7, false, false},
      {"-7", P::saturating, cMaximumU32, R::read, 7, true, false},
      {"-", P::saturating, cMaximumU32, R::read, 0, true, false},
      {"+-7", P::saturating, cMaximumU32, R::read, 0, false, false},
      {"- 7", P::saturating, cMaximumU32, R::read, 0, true, false},
      {"\x01"
       "7",
       P::saturating, cMaximumU32, R::read, 0, false, false},
      {"4294967295", P::saturating, cMaximumU32, R::read, 4294967295u, false, false},
      {"4294967296", P::saturating, cMaximumU32, R::read, 4294967295u, false, true},
      {"-99999999999999999999", P::saturating, cMaximumU32, R::read, 4294967295u, true, true},
      {"100", P::saturating, 99, R::read, 99, false, true},
      // Atoi: the same text, the value within the int32_t limits whatever the bound says.
      {"2147483647", P::atoi, cMaximumU32, R::read, 2147483647u, false, false},
      {"2147483648", P::atoi, cMaximumU32, R::read, 2147483647u, false, true},
      {"-2147483648", P::atoi, cMaximumU32, R::read, 2147483648u, true, false},
      {"-2147483649", P::atoi, 5, R::read, 2147483648u, true, true},
      {" -12abc", P::atoi, 5, R::read, 12, true, false},
  };
  for (const Case& c : cases) {
    DecimalReading reading = ReadDecimalNumeral(c.text, c.policy, c.bound);
    // The text and policy go into each message, since the same text appears under several policies
    // and would not identify the row.
    const std::string label = std::string("\"") + c.text + "\" policy " + std::to_string(int(c.policy));
    EXPECT_EQ(reading.outcome, c.outcome) << label;
    EXPECT_EQ(reading.magnitude, c.magnitude) << label;
    EXPECT_EQ(reading.negative, c.negative) << label;
    EXPECT_EQ(reading.saturated, c.saturated) << label;
    EXPECT_EQ(reading.IsRead(), c.outcome == R::read) << label;
    if (c.policy == P::atoi) {
      // The peer: the C library's strtol clamped to 32 bits, which is a 32-bit atoi.
      long peer = std::min<long>(std::max<long>(std::strtol(c.text, nullptr, 10), INT32_MIN), INT32_MAX);
      // Value joins sign and magnitude: "-2147483649" has magnitude 2147483648 after clamping and
      // must come out as -2147483648, like the peer.
      EXPECT_EQ(reading.Value(), peer) << label;
    }
  }
}

// The length given decides where the text ends, not a terminator: three bytes of "12345" read as
// 123.
TEST(AsciiNumeralTest, ReadsOnlyWithinTheRangeGiven) {
  // A range that stops before a digit or a NUL ends the text there.
  const char text[] = "12345";
  DecimalReading reading = ReadDecimalNumeral(ConstData(text, 3), DecimalPolicy::strict);
  EXPECT_TRUE(reading.IsRead());
  EXPECT_EQ(reading.magnitude, 123u);
  const char withNul[] = {'4', '\0', '2'};
  // A NUL inside the range is an ordinary byte that is not a digit. Strict rejects the text for
  // it, while saturating stops there and keeps the 4.
  EXPECT_EQ(ReadDecimalNumeral(ConstData(withNul, 3), DecimalPolicy::strict).outcome, DecimalReading::notANumeral);
  EXPECT_EQ(ReadDecimalNumeral(ConstData(withNul, 3), DecimalPolicy::saturating).magnitude, 4u);
  EXPECT_EQ(ReadDecimalNumeral(ConstData(), DecimalPolicy::saturating).magnitude, 0u);
}
