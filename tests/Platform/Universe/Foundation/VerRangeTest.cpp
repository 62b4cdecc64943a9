/*
 * Checks how a range of versions is read from text, compared with another range and taken from a
 * library's version section. GetVersionRanges reads two ranges under the keys it is given and
 * fetches the module name with them. Failure is an ordinary false result, for a bad text as well
 * as for a missing key or file.
 */
#include "Platform/Universe/Foundation/VerRange.h"

#include "Platform/Universe/Basics/Stringy.h"

#include <gtest/gtest.h>

TEST(VerRange, ParsesTwoDecimalBounds) {
  // Bounds run from 1 to 4294967295, and the low one may equal the high one. White space and a
  // plus sign may stand before the digits, and other characters after them are passed over:
  // "3x-5y" gives 3 to 5, and "1-5-7" gives 1 to 5. "0x1-2" fails because its low bound reads as
  // 0.
  struct Case {
    const char* text;
    bool parses;
    uint32_t low, high;
  } cases[] = {
      {"6-6", true, 6, 6},
      {"17-17", true, 17, 17},
      {" 10-20", true, 10, 20},
      {"3x-5y", true, 3, 5},
      {"1-4294967295", true, 1, 4294967295u},
      {"0-6", false, 0, 0},
      {"6-0", false, 0, 0},
      {"7-6", false, 0, 0},
      {"66", false, 0, 0},
      {"-6-6", false, 0, 0},
      {"", false, 0, 0},
      {"6-4294967296", false, 0, 0},
      {"+3-+5", true, 3, 5},
      {"\t\v3-\n5", true, 3, 5},
      {"1-5-7", true, 1, 5},
      {"4294967295-4294967295", true, 4294967295u, 4294967295u},
      {"3-", false, 0, 0},
      {"-", false, 0, 0},
      {"5--6", false, 0, 0},
      {"-0-5", false, 0, 0},
      {"2-+0", false, 0, 0},
      {"0x1-2", false, 0, 0},
      {"4294967296-4294967297", false, 0, 0},
      {"99999999999-5", false, 0, 0},
      {"1-99999999999999999999999", false, 0, 0},
  };
  for (const Case& c : cases) {
    // The 99s show that a failed parse leaves the range alone, even for "7-6", where both numbers
    // can be read but are out of order.
    VerRange range(99, 99);
    EXPECT_EQ(VerRange::TextToVerRange(c.text, range), c.parses) << c.text;
    EXPECT_EQ(range.Low(), c.parses ? c.low : 99u) << c.text;
    EXPECT_EQ(range.High(), c.parses ? c.high : 99u) << c.text;
  }
}

TEST(VerRange, RangesAreCompatibleWhenTheyOverlap) {
  // Both ends belong to a range: 6-6 meets 1-6 at 6, but misses 1-5 and 7-9 by one.
  VerRange host(6, 6);
  EXPECT_TRUE(host.Overlaps(VerRange(6, 6)));
  EXPECT_TRUE(host.Overlaps(VerRange(1, 6)));
  EXPECT_TRUE(VerRange(17, 17).Overlaps(VerRange(10, 20)));
  EXPECT_FALSE(host.Overlaps(VerRange(7, 9)));
  EXPECT_FALSE(host.Overlaps(VerRange(1, 5)));
}

TEST(VerRange, ReadsALibrarysRangesAndModuleName) {
  VerRange first, second;
  Stringy module;
  ASSERT_TRUE(VerRange::GetVersionRanges(VERSION_FIXTURE_FULL, "EvaluatorRange", first, "LanguageRegistrationRange",
                                         second, module));
  EXPECT_EQ(first.Low(), 6u);
  EXPECT_EQ(second.High(), 5u);
  EXPECT_STREQ(module.GetText(), "libFixture.so");

  ASSERT_TRUE(
      VerRange::GetVersionRanges(VERSION_FIXTURE_HOST, "EvaluatorRange", first, "ContextRange", second, module));
  EXPECT_EQ(second.Low(), 17u);
  EXPECT_STREQ(module.GetText(), "HostApplication");

  // A value that is no range, a missing key and a missing file all give false.
  EXPECT_FALSE(VerRange::GetVersionRanges(VERSION_FIXTURE_FULL, "Version", first, "ContextRange", second, module));
  EXPECT_FALSE(
      VerRange::GetVersionRanges(VERSION_FIXTURE_FULL, "EvaluatorRange", first, "NoSuchRange", second, module));
  EXPECT_FALSE(
      VerRange::GetVersionRanges(VERSION_FIXTURE_UNCLOSED, "EvaluatorRange", first, "ContextRange", second, module));
  EXPECT_FALSE(VerRange::GetVersionRanges("/nonexistent.so", "EvaluatorRange", first, "ContextRange", second, module));
}
