/*
 * Tests walking the segments of a path from either end. Both helpers collect segments until the
 * loop is finished, so a path and its reverse can be compared as lists.
 */
#include "Platform/Universe/URLs/URLPathLoop.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Forwards(const char* text) {
  std::vector<std::string> segments;
  URLPath path{ConstData(text)};
  for (URLPathLoop loop(path, URLPathLoop::AtStart); !loop.Finished(); ++loop)
    segments.push_back(MakeString(loop->FullText()));
  return segments;
}

// AtEnd starts on the last segment, not past it, and stepping back from the first one finishes the
// loop.
std::vector<std::string> Backwards(const char* text) {
  std::vector<std::string> segments;
  URLPath path{ConstData(text)};
  for (URLPathLoop loop(path, URLPathLoop::AtEnd); !loop.Finished(); --loop)
    segments.push_back(MakeString(loop->FullText()));
  return segments;
}

using Segments = std::vector<std::string>;

}  // namespace

TEST(URLPathLoopTest, WalksSegmentsBothWays) {
  EXPECT_EQ(Forwards("/a//b"), (Segments{"a", "", "b"}));
  EXPECT_EQ(Backwards("/a//b"), (Segments{"b", "", "a"}));
  EXPECT_EQ(Forwards("a/"), (Segments{"a", ""}));
  EXPECT_EQ(Backwards("a/"), (Segments{"", "a"}));
  // Nothing follows the leading slash, so there are no segments. In "//" a slash is left over,
  // with an empty segment on each side of it.
  EXPECT_EQ(Forwards("/"), Segments{});
  EXPECT_EQ(Backwards("/"), Segments{});
  EXPECT_EQ(Forwards(""), Segments{});
  EXPECT_EQ(Forwards("//"), (Segments{"", ""}));
}

TEST(URLPathLoopTest, LoopsMeetAtTheSameSegment) {
  URLPath path{ConstData("/a/b/c")};
  URLPathLoop forwards(path, URLPathLoop::AtStart);
  URLPathLoop backwards(path, URLPathLoop::AtEnd);
  ++forwards;
  --backwards;
  EXPECT_TRUE(forwards == backwards);
  ++forwards;
  EXPECT_FALSE(forwards == backwards);
  // Steps from "c" past the end.
  ++forwards;
  URLPathLoop empty(URLPath(ConstData("/")), URLPathLoop::AtStart);
  EXPECT_TRUE(forwards == empty);  // both finished
}
