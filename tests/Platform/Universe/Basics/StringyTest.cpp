/*
 * Exercises Stringy, a text with an explicit length that may or may not own a buffer. Several
 * cases turn on that difference: a text without a buffer equals an empty one under ==, yet the
 * case-blind comparisons tell them apart. Unlike a range-checked string, out-of-range positions
 * are clamped or read as zero and do not throw.
 */
#include "Platform/Universe/Basics/Stringy.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Copies by length and not up to a terminator, so a zero byte inside the text would show up in a
// comparison.
std::string Text(const Stringy& s) { return std::string(s.GetText(), s.GetLength()); }
}  // namespace

TEST(StringyTest, NullAndEmptyTextDifferOnlyInTheirBuffer) {
  Stringy none(static_cast<const char*>(nullptr)), empty("");
  EXPECT_EQ(none.GetLength(), 0u);
  EXPECT_EQ(none.GetSize(), 0u);
  EXPECT_FALSE(none.HasBuffer());
  EXPECT_EQ(empty.GetLength(), 0u);
  EXPECT_EQ(empty.GetSize(), 1u);
  EXPECT_TRUE(empty.HasBuffer());
  EXPECT_EQ(none, empty);
  // The case-blind comparison ranks a missing buffer apart from an empty one, although == has just
  // called the two equal.
  EXPECT_NE(none.CompareNoCase(empty), 0);
  EXPECT_FALSE(none.EqualIgnoringCase(empty));
  EXPECT_FALSE(Stringy(ConstData()).HasBuffer());
  EXPECT_FALSE(Stringy("abc", 0ul).HasBuffer());

  Stringy target("xyz");
  // Assigning an empty Stringy drops the target's buffer, whereas assigning the literal "" below
  // leaves a one-byte buffer holding just the terminator.
  target = Stringy("");
  EXPECT_EQ(target.GetLength(), 0u);
  EXPECT_FALSE(target.HasBuffer());
  target = "";
  EXPECT_EQ(target.GetSize(), 1u);
}

TEST(StringyTest, ConstructsFromBytesAndNumbers) {
  const unsigned char bytes[] = {'a', 0, 'b'};
  Stringy s(bytes, 3ul);
  EXPECT_EQ(s.GetLength(), 3u);
  // This zero is a stored byte that counts toward the length of 3, not the zero that indexing past
  // the end gives.
  EXPECT_EQ(s[1], 0);
  EXPECT_EQ(s[2], 'b');
  EXPECT_EQ(Text(Stringy(-42)), "-42");
  EXPECT_EQ(Text(Stringy(4294967295ul)), "4294967295");
  EXPECT_EQ(Text(Stringy(0)), "0");
  EXPECT_EQ(Text(Stringy(ConstData("range"))), "range");
}

TEST(StringyTest, IndexingPastTheTextYieldsZero) {
  Stringy s("abcd");
  EXPECT_EQ(s[3], 'd');
  EXPECT_EQ(s[4], 0);
  EXPECT_EQ(s[100], 0);
  EXPECT_EQ(Stringy()[0], 0);
}

TEST(StringyTest, AppendingNothingChangesNothing) {
  Stringy s("ab");
  s += "";
  s += static_cast<const char*>(nullptr);
  s += '\0';
  s += Stringy();
  s += Stringy("");
  s += ConstData();
  // Still 3, two characters and the terminator: none of the six appends, not even the '\0'
  // character, added a byte.
  EXPECT_EQ(s.GetSize(), 3u);
  s += 'c';
  s += Stringy("d");
  s += ConstData("ef");
  s += "g";
  EXPECT_EQ(Text(s), "abcdefg");
  s += s;  // appending itself reads the old text before freeing it
  EXPECT_EQ(Text(s), "abcdefgabcdefg");
  EXPECT_EQ(Text(Stringy("x") + Stringy("y")), "xy");
  Stringy self("same");
  Stringy& alias = self;
  self = alias;
  // The source is the string's own buffer, so the assignment must not free it before the text has
  // been taken.
  self = self.GetText();
  EXPECT_EQ(Text(self), "same");
}

TEST(StringyTest, PartsAreClampedToTheText) {
  Stringy s("abcd");
  struct Case {
    Stringy part;
    const char* expected;
  } cases[] = {
      {s.Mid(-3, 2), "ab"}, {s.Mid(10, 5), ""}, {s.Mid(1, 99), "bcd"},     {s.Mid(2), "cd"},    {s.Mid(4), ""},
      {s.Mid(1, -1), ""},   {s.Left(2), "ab"},  {s.Left(-1), ""},          {s.Left(9), "abcd"}, {s.Right(99), "abcd"},
      {s.Right(1), "d"},    {s.Right(0), ""},   {Stringy().Mid(0, 3), ""},
  };
  // A negative start moves to 0 without shortening the count, so Mid(-3, 2) is "ab" and not empty;
  // a count that is too large stops at the end, and a negative one gives nothing.
  for (const Case& c : cases) EXPECT_EQ(Text(c.part), c.expected);
}

TEST(StringyTest, TrimmingRemovesTheFourWhiteBytes) {
  Stringy s(" \t\r\nab c \n");
  s.TrimLeft();
  EXPECT_EQ(Text(s), "ab c \n");
  s.StripLeadingAndTrailingWhite();
  EXPECT_EQ(Text(s), "ab c");
  Stringy white(" \t\r\n");
  white.TrimLeft();
  // Trimming everything away leaves no buffer at all, not an empty one.
  EXPECT_FALSE(white.HasBuffer());
  Stringy alsoWhite("\n \n");
  alsoWhite.StripLeadingAndTrailingWhite();
  EXPECT_FALSE(alsoWhite.HasBuffer());
  // A vertical tab is not among the bytes trimmed, though isspace in the C library would accept
  // it.
  Stringy vertical("\vx");
  vertical.StripLeadingAndTrailingWhite();
  EXPECT_EQ(Text(vertical), "\vx");
}

TEST(StringyTest, FindAndComparisons) {
  EXPECT_EQ(Stringy("abcb").Find('b'), 1);
  EXPECT_EQ(Stringy("abc").Find('z'), -1);
  EXPECT_EQ(Stringy().Find('a'), -1);
  EXPECT_LT(Stringy(), Stringy("a"));
  EXPECT_LT(Stringy("B"), Stringy("a"));  // strcmp order
  EXPECT_EQ(Stringy("abc"), "abc");
  EXPECT_NE("abd", Stringy("abc"));
  EXPECT_EQ(Stringy("ABC").CompareNoCase(Stringy("abc")), 0);
  // The letters agree as far as "ab" goes, so the shorter text sorts first.
  EXPECT_LT(Stringy("ab").CompareNoCase(Stringy("ABC")), 0);
  EXPECT_LT(Stringy().CompareNoCase(Stringy("")), 0);
  EXPECT_TRUE(Stringy("MiXed").EqualIgnoringCase(Stringy("mixED")));
  EXPECT_FALSE(Stringy("ab").EqualIgnoringCase(Stringy("abc")));
}
