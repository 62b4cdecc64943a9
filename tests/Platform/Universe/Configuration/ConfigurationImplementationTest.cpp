/*
 * Tests the static helpers beneath the configuration classes: the check whether a stored text
 * counts as a number, its conversion to 32 bits, and the mapping from a configuration type and
 * three names to a section and value name. The check and the conversion are separate, so a text
 * can convert to a number and still be refused.
 */
#include "Platform/Universe/Configuration/ConfigurationImplementation.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

TEST(ConfigurationImplementationTest, AcceptsNumberTextsAsAtoiSeesThem) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"", false},           {"0", true},
      {" \t\r\n0", true},    {"00", true},
      {"7", true},           {"12abc", true},
      {"abc", false},        {"-3", false},
      {"-0", false},         {" x0", false},
      {"+5", true},          {"\v0", false},
      {"99999999999", true}, {"-99999999999", false},
      {"2147483648", true},  {" \t7", true},
      {"- 1", false},
  };
  // What counts is the start of the text: white space, perhaps a plus, then a digit. Trailing
  // letters and overflow are accepted, a minus is refused even for "-0", and a leading vertical
  // tab is refused although AtoI skips it.
  for (const Case& c : cases) EXPECT_EQ(ConfigurationImplementation::IsValidNumberString(c.text), c.valid) << c.text;
  EXPECT_EQ(ConfigurationImplementation::AtoI("4294967295"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the literal could
  // not simply be negated.
  EXPECT_EQ(ConfigurationImplementation::AtoI("-99999999999"), -2147483647 - 1);
}

// The peer is the C library: atoi where int has 32 bits is strtol clamped to 32 bits.
TEST(ConfigurationImplementationTest, AtoIReadsAsThirtyTwoBitAtoi) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"", 0},
      {"0", 0},
      {"42", 42},
      {"007", 7},
      {"  42", 42},
      {"\t\n\v\f\r7", 7},
      {"+5", 5},
      {"-5", -5},
      {"-0", 0},
      {"12abc", 12},
      {"1 2", 1},
      {"abc", 0},
      {" x1", 0},
      {"-", 0},
      {"+", 0},
      {"+-1", 0},
      {"- 5", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"4294967295", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {"99999999999999999999999", 2147483647},
      {"-99999999999999999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    long peer = std::strtol(c.text, nullptr, 10);
    // Where long has 64 bits, 4294967295 comes back whole and is cut to 2147483647 here; texts too
    // long even for long were already limited by strtol.
    peer = std::min<long>(std::max<long>(peer, INT32_MIN), INT32_MAX);
    // Tests the table itself against the C library first, so a wrong expectation is not blamed on
    // AtoI.
    ASSERT_EQ(peer, c.value) << '"' << c.text << '"';
    EXPECT_EQ(ConfigurationImplementation::AtoI(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(ConfigurationImplementationTest, PlacesEachTypeInTheSettingsFile) {
  std::string keyPath, valueName;
  // Type 2 folds the three names into the last part of the section, joined by underscores, so the
  // value name is always the fixed "value".
  ASSERT_TRUE(ConfigurationImplementation::Place(2, "VYRClient", "UploadManager", "ChunkSize", keyPath, valueName));
  EXPECT_EQ(keyPath, "Software\\Vantir\\MarvenClient\\Settings\\Client\\_VYRClient_UploadManager_ChunkSize");
  EXPECT_EQ(valueName, "value");
  // Type 3 differs only in the second leading underscore, which keeps its settings apart from
  // those of type 2 with the same names.
  ASSERT_TRUE(ConfigurationImplementation::Place(3, "a", "b", "c", keyPath, valueName));
  EXPECT_EQ(keyPath, "Software\\Vantir\\MarvenClient\\Settings\\Client\\__a_b_c");
  // Here the first two names form the section and the third is the value name, so several values
  // can share a section.
  ASSERT_TRUE(ConfigurationImplementation::Place(1, "a", "b", "c", keyPath, valueName));
  EXPECT_EQ(keyPath, "Software\\Vantir\\a\\b");
  EXPECT_EQ(valueName, "c");
  // An unknown type is reported by the return value; the output strings are not looked at
  // afterwards.
  EXPECT_FALSE(ConfigurationImplementation::Place(4, "a", "b", "c", keyPath, valueName));
  // The named types are the numbers callers pass.
  static_assert(cCompanyKeyType == 0 && cCompanyKeyOtherType == 1 && cClientSettingType == 2 &&
                    cDoubleUnderscoreClientSettingType == 3,
                "configuration type numbers");
  // Type 0 gives the same place as type 1 for the same names.
  ASSERT_TRUE(ConfigurationImplementation::Place(cCompanyKeyType, "a", "b", "c", keyPath, valueName));
  EXPECT_EQ(keyPath, "Software\\Vantir\\a\\b");
  EXPECT_EQ(valueName, "c");
}
