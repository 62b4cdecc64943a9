#include "Platform/Universe/Basics/AsciiNumeral.h"

#include <gtest/gtest.h>

#include "Platform/Universe/Basics/CheckedArithmetic.h"

TEST(AsciiNumeralTest, WritesPaddedDecimalText) {
  struct Case {
    unsigned long value, minDigits;
    const char* text;
  } cases[] = {
      {7, 3, "007"}, {0, 0, ""}, {0, 1, "0"}, {4294967295ul, 0, "4294967295"}, {12, 10, "0000000012"}, {1234, 2, "1234"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MakeString(MakeAsciiDecimalNumeral(c.value, c.minDigits)), c.text) << c.value;
  EXPECT_THROW(MakeAsciiDecimalNumeral(1, 11), ConstDataCapacityExceeded);
  EXPECT_THROW(MakeAsciiDecimalNumeral(10000000000ul, 0), ConstDataCapacityExceeded);
  EXPECT_STREQ(MakeAsciiDecimalNumeral(5, 2).Text(), "05");
}

TEST(AsciiNumeralTest, ReadsDigitsOnlyWithinThirtyTwoBits) {
  EXPECT_EQ(ReadAsciiDecimalNumeral("4294967295"), 0xFFFFFFFFu);
  EXPECT_EQ(ReadAsciiDecimalNumeral("0"), 0u);
  EXPECT_EQ(ReadAsciiDecimalNumeral("000123"), 123u);
  EXPECT_THROW(ReadAsciiDecimalNumeral("4294967296"), NumeralTooLarge);
  EXPECT_THROW(ReadAsciiDecimalNumeral("42949672950"), NumeralTooLarge);
  EXPECT_THROW(ReadAsciiDecimalNumeral("99999999999999999999999"), NumeralTooLarge);
  for (const char* bad : {"+1", "1 ", "", " 1", "-0", "1a", "0x10"})
    EXPECT_THROW(ReadAsciiDecimalNumeral(bad), NotANumeral) << '"' << bad << '"';
}

TEST(AsciiNumeralTest, CheckedArithmeticKeepsThirtyTwoBitLimits) {
  EXPECT_TRUE(CanAdd(0xFFFFFFFEul, 1));
  EXPECT_FALSE(CanAdd(0xFFFFFFFFul, 1));
  EXPECT_FALSE(CanAdd(0x100000000ul, 0));
  EXPECT_TRUE(CanMultiply(0, 0xFFFFFFFFFul));
  EXPECT_TRUE(CanMultiply(429496729ul, 10));
  EXPECT_FALSE(CanMultiply(429496730ul, 10));
  EXPECT_TRUE(CanMultiply(0xFFFFFFFFul, 1));
}
