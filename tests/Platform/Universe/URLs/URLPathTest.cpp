/*
 * Tests the leading slash of a path and the equality of paths, which goes segment by segment.
 */
#include "Platform/Universe/URLs/URLPath.h"

#include <gtest/gtest.h>

TEST(URLPathTest, RelativePartDropsTheLeadingSlash) {
  EXPECT_TRUE(URLPath(ConstData("/a")).IsAbsolute());
  EXPECT_FALSE(URLPath(ConstData("a/")).IsAbsolute());
  EXPECT_FALSE(URLPath().IsAbsolute());
  EXPECT_EQ(URLPath(ConstData("/a/b")).RelativePart(), ConstData("a/b"));
  EXPECT_EQ(URLPath(ConstData("a/b")).RelativePart(), ConstData("a/b"));
}

// Only names are decoded: "%61" equals "a", but the parameter ";%70" does not equal ";p". A
// trailing slash adds an empty segment, so "/a/" differs from "/a".
TEST(URLPathTest, ComparesSegmentsAfterDecodingNames) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"/a/b", "/a/b", true},   {"/%61/b", "/a/b", true}, {"/a;%70", "/a;p", false},
      {"/a;p", "/%61;p", true}, {"/a", "a", false},       {"/a/b", "/a", false},
      {"/a/", "/a", false},     {"", "", true},           {"/A", "/a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(URLPath(ConstData(c.a)) == URLPath(ConstData(c.b)), c.equal) << c.a << " " << c.b;
}
