/*
 * Checks that encoded texts compare by what they decode to, and that a text can be tested against
 * a class of allowed characters.
 */
#include "Platform/Universe/URLs/URLEncodedData.h"

#include <gtest/gtest.h>

#include "Platform/Universe/URLs/URLEncoder.h"

TEST(URLEncodedDataTest, ComparesAfterDecodingWithCaseKept) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"%41%62", "Ab", true}, {"%41%62", "ab", false},    {"%", "%", true},
      {"%4", "%4", true},     {"%7euser", "~user", true}, {"%7E", "%7e", true},
      {"a", "ab", false},     {"ab%", "ab", false},       {"", "", true},
      {"%2F", "/", true},     {"%4g", "%4g", true},       {"%4", "%40", false},
  };
  // Both orders are tried, since one side may end first. "%4" differs from "%40" because an
  // unfinished escape stays text.
  for (const Case& c : cases) {
    EXPECT_EQ(URLEncodedData(c.a) == URLEncodedData(c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(URLEncodedData(c.b) == URLEncodedData(c.a), c.equal) << c.b << " " << c.a;
  }
}

TEST(URLEncodedDataTest, IsEncodedInAClass) {
  EXPECT_TRUE(URLEncodedData("a%20b").IsEncodedIn(URLEncoder::PChar()));
  EXPECT_FALSE(URLEncodedData("a b").IsEncodedIn(URLEncoder::PChar()));
}
