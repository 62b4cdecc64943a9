/*
 * Pins down how StringPL manages its text buffer and how its accessors treat positions at the
 * edges. Buffers start at exactly text plus terminator and double once appending outgrows them, so
 * expected sizes depend on the order of the appends. Positions outside the text throw, while a
 * search that runs out of text answers -1.
 */
#include "Platform/Universe/Basics/StringPL.h"

#include <gtest/gtest.h>

#include "Platform/Universe/Basics/Exceptions.h"

TEST(StringPLTest, BuffersAreExactAndDoubleWhenAppending) {
  StringPL s("");
  EXPECT_EQ(s.GetBufferLength(), 1u);
  // Ten characters and the terminator need 11 bytes; doubling from 1 passes 8 and stops at 16.
  s += "0123456789";
  EXPECT_EQ(s.GetBufferLength(), 16u);
  EXPECT_STREQ(s.AsChar(), "0123456789");
  s += "abcde";  // 16 bytes fit in place
  EXPECT_EQ(s.GetBufferLength(), 16u);
  EXPECT_EQ(s.GetLength(), 15);
  // The argument points into the buffer that must grow: 30 characters and the terminator need 31
  // bytes, so 16 doubles to 32, and the old text has to be read before it is given up.
  s += s.AsChar();  // appending its own text
  EXPECT_STREQ(s, "0123456789abcde0123456789abcde");
  EXPECT_EQ(StringPL("abc").GetBufferLength(), 4u);
  // Emptying keeps the allocation, hence still 32 bytes.
  s.MakeEmpty();
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.GetBufferLength(), 32u);
  EXPECT_STREQ((StringPL("a") + "b").AsChar(), "ab");
}

TEST(StringPLTest, ConstructionStopsAtNulAndTakesNullAsEmpty) {
  EXPECT_STREQ(StringPL(static_cast<const char*>(nullptr)).AsChar(), "");
  EXPECT_STREQ(StringPL("abcdef", 3).AsChar(), "abc");
  // Five bytes are offered, but the embedded zero ends the text after two.
  EXPECT_EQ(StringPL("ab\0cd", 5).GetLength(), 2);
  StringPL copy(StringPL("copy"));
  EXPECT_STREQ(copy, "copy");
  copy = static_cast<const char*>(nullptr);
  EXPECT_TRUE(copy.IsEmpty());
  copy = StringPL("x");
  StringPL& alias = copy;
  copy = alias;
  EXPECT_STREQ(copy, "x");
  copy = copy.AsChar();
  EXPECT_STREQ(copy, "x");
}

TEST(StringPLTest, PositionsOutsideTheTextThrow) {
  StringPL s("hello");
  EXPECT_EQ(s.GetAt(4), 'o');
  EXPECT_THROW(s.GetAt(5), StringPLOutOfBoundsException);
  EXPECT_THROW(s.GetAt(-1), StringPLOutOfBoundsException);
  EXPECT_STREQ(s.Mid(1, 3), "ell");
  EXPECT_STREQ(s.Mid(3, 99), "lo");
  // A start equal to the length is legal and gives an empty part; one further, at 6, throws even
  // for a count of 0.
  EXPECT_STREQ(s.Mid(5, 1), "");
  EXPECT_STREQ(s.Mid(2), "llo");
  EXPECT_STREQ(s.Left(2), "he");
  EXPECT_STREQ(s.Left(10), "hello");
  EXPECT_THROW(s.Mid(6, 0), StringPLOutOfBoundsException);
  EXPECT_THROW(s.Mid(-1, 1), StringPLOutOfBoundsException);
  EXPECT_THROW(s.Mid(0, -1), StringPLOutOfBoundsException);
}

TEST(StringPLTest, SearchesAndComparisons) {
  StringPL s("Content-Type: Text");
  EXPECT_EQ(s.Find("Text", 0), 14);
  EXPECT_EQ(s.Find("text", 0), -1);
  EXPECT_EQ(s.FindNoCase("TYPE", 0), 8);
  EXPECT_EQ(s.FindNoCase("t", 4), 6);
  EXPECT_EQ(s.FindNoCase("TEXT", 9), 14);
  EXPECT_EQ(s.Find("", 3), 3);
  EXPECT_EQ(s.Find("Text", 15), -1);
  EXPECT_EQ(s.Find("x", 100), -1);
  EXPECT_EQ(s.Find(':', 0), 12);
  EXPECT_EQ(s.Find('C', 1), -1);
  EXPECT_EQ(s.Find('t', 18), -1);
  EXPECT_EQ(s.Compare("Content-Type: Text"), 0);
  EXPECT_NE(s.Compare("content-type: text"), 0);
  EXPECT_EQ(s.CompareNoCase("content-type: text"), 0);
  EXPECT_TRUE(s.EqualsIgnoringCase("CONTENT-TYPE: TEXT"));
}
