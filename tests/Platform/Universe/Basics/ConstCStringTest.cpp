/*
 * Pins exact results, not just signs, for comparing zero-terminated texts with each other and with
 * ranges of known length, and checks the plain-text comparisons that ignore case.
 */
#include "Platform/Universe/Basics/ConstCString.h"

#include <gtest/gtest.h>

TEST(ConstCStringTest, ComparesWithTextsAndRanges) {
  static const char text[] = "abc";
  EXPECT_EQ(ConstCString(text).Length(), 3u);
  EXPECT_EQ(Compare(ConstCString(text), ConstCString(text)), 0);
  EXPECT_EQ(Compare(ConstCString("abc"), ConstCString("abd")), 'c' - 'd');
  EXPECT_GT(Compare(ConstCString("ab\xff"), ConstCString("ab\x01")), 0);  // unsigned bytes
  EXPECT_GT(Compare(ConstCString("abc"), ConstCString("ab")), 0);
  EXPECT_TRUE(ConstCString("b") >= ConstCString("a"));
  EXPECT_FALSE(ConstCString("a") >= ConstCString("b"));

  EXPECT_EQ(Compare(ConstCString(text), ConstData(text, 1)), 0);  // same address
  EXPECT_EQ(Compare(ConstCString("abc"), ConstData("abc")), 0);
  // The text ends first, which gives a fixed -1 and not a byte difference; in the next line the
  // text is longer and its surplus byte 'c' is the result.
  EXPECT_EQ(Compare(ConstCString("ab"), ConstData("abc")), -1);
  EXPECT_EQ(Compare(ConstCString("abc"), ConstData("ab")), 'c');
  EXPECT_EQ(Compare(ConstCString("abc"), ConstData("abz")), 'c' - 'z');
  EXPECT_EQ(Compare(ConstCString(""), ConstData("")), 0);
}

TEST(ConstCStringTest, PlainTextComparisonsIgnoreCase) {
  EXPECT_EQ(CompareIgnoreCase("HeLLo", "hello"), 0);
  EXPECT_NE(CompareIgnoreCase("hello", "help"), 0);
  EXPECT_EQ(CompareIgnoreCaseN("HELP me", "help you", 4), 0);
  // The first five characters agree; the sixth, 'm' against 'y', decides.
  EXPECT_NE(CompareIgnoreCaseN("HELP me", "help you", 6), 0);
}
