/*
 * Exercises byte ranges that do not own their memory: copying between them with the shift
 * operators, comparing, searching, and turning them into strings. A copy moves as many bytes as
 * the shorter side holds, and the operator returns the rest of its left operand, so unread source
 * or free target can be used next.
 */
#include "ConstData.h"

#include <gtest/gtest.h>

#include "Data.h"

TEST(ConstDataTest, CopyIntoShorterTargetReturnsBothRests) {
  const char source[] = "0123456789";
  unsigned char target[4] = {};
  ConstData rest = ConstData(source, 10) >> Data(target, 4);
  EXPECT_EQ(rest.Length(), 6u);
  EXPECT_EQ(rest, ConstData("456789"));
  EXPECT_EQ(ConstData(target, 4), ConstData("0123"));

  // Only two of the four bytes are overwritten, so the "23" of the first copy stays.
  Data free = Data(target, 4) << ConstData("ab");
  EXPECT_EQ(free.Length(), 2u);
  EXPECT_EQ(ConstData(target, 4), ConstData("ab23"));
  EXPECT_TRUE((Data(target, 4) << ConstData(source, 10)).IsEmpty());
}

TEST(ConstDataTest, OverlappingCopiesMoveBytesCorrectly) {
  unsigned char bytes[] = {'a', 'b', 'c', 'd', 'e', 0};
  // Source lies before the target, one byte on.
  Data(bytes + 1, 4) << ConstData(bytes, 4);
  // A plain front-to-back loop would read bytes it had just written and give "aaaaa".
  EXPECT_EQ(ConstData(bytes, 5), ConstData("aabcd"));
  unsigned char more[] = {'a', 'b', 'c', 'd', 'e'};
  // With the target in front, a back-to-front loop would be the wrong one and give "eeeee".
  Data(more, 4) << ConstData(more + 1, 4);
  EXPECT_EQ(ConstData(more, 5), ConstData("bcdee"));
}

TEST(ConstDataTest, EqualityComparesLengthsAndBytes) {
  EXPECT_EQ(ConstData("abc"), ConstData("abc"));
  EXPECT_NE(ConstData("abc"), ConstData("abd"));
  EXPECT_NE(ConstData("abc"), ConstData("ab"));
  EXPECT_EQ(ConstData(), ConstData(""));
  EXPECT_EQ(ConstData(static_cast<const char*>(nullptr)).Length(), 0u);
}

TEST(ConstDataTest, StartsEndsWithAndContains) {
  struct Case {
    const char* range;
    const char* part;
    bool starts, ends, contains;
  } cases[] = {
      {"abcdef", "", true, true, true},      {"", "", true, true, true},
      {"abcdef", "abc", true, false, true},  {"abcdef", "def", false, true, true},
      {"abcdef", "cd", false, false, true},  {"abcdef", "abcdefg", false, false, false},
      {"abc", "xabc", false, false, false},  {"aab", "ab", false, true, true},
      {"abcdef", "ce", false, false, false},
  };
  for (const Case& c : cases) {
    ConstData range(c.range), part(c.part);
    EXPECT_EQ(range.StartsWith(part), c.starts) << c.range << " / " << c.part;
    EXPECT_EQ(range.EndsWith(part), c.ends) << c.range << " / " << c.part;
    EXPECT_EQ(range.Contains(part), c.contains) << c.range << " / " << c.part;
  }
}

TEST(ConstDataTest, MakeStringKeepsEveryByte) {
  const unsigned char bytes[] = {'a', 0, 'b'};
  // The explicit length is needed on both sides, since a zero byte would otherwise end the text
  // after "a".
  EXPECT_EQ(MakeString(ConstData(bytes, 3)), std::string("a\0b", 3));
}
