/*
 * Checks percent encoding, which keeps letters, digits and underscore and writes other bytes as
 * lower-case escapes, and decoding, which accepts both cases and copies a malformed escape
 * unchanged.
 */
#include "Platform/Universe/Basics/PercentCoding.h"

#include <gtest/gtest.h>

#include <string>

TEST(PercentCodingTest, EncodesEverythingButLettersDigitsAndUnderscore) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a_ ,", "a_%20%2c"},
      {"Az09", "Az09"},
      {"/%.~-", "%2f%25%2e%7e%2d"},
      {std::string("\0\xff", 2), "%00%ff"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(PercentEncode(ConstData(c.in.data(), c.in.size())).GetText(), c.out.c_str()) << c.in;
  Stringy empty = PercentEncode(ConstData());
  EXPECT_EQ(empty.GetSize(), 1u);
}

TEST(PercentCodingTest, DecodesEscapesAndKeepsMalformedOnes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a%20b", "a b"}, {"%2C%2c", ",,"}, {"%zz", "%zz"}, {"%4g", "%4g"},
      {"100%", "100%"}, {"%4", "%4"},     {"a+b", "a+b"}, {"%%41", "%A"},
  };
  // In "%%41" the first percent sign is not followed by two hex digits and stays, while the second
  // starts the escape for 'A'.
  for (const Case& c : cases) {
    Stringy out = PercentDecode(ConstData(c.in.data(), c.in.size()));
    EXPECT_EQ(std::string(out.GetText(), out.GetLength()), c.out) << c.in;
  }
  EXPECT_EQ(PercentDecode(ConstData()).GetSize(), 1u);
  // The round trip covers each of the 256 byte values. Zero is among them, so the result is
  // compared by length and not as a zero-terminated text.
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  Stringy round = PercentDecode(PercentEncode(ConstData(bytes.data(), bytes.size())));
  EXPECT_EQ(std::string(round.GetText(), round.GetLength()), bytes);
}
