#include "VYRClient/Settings/ClientSettingAccessors.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/Platform/Universe/Configuration/SettingsFileFixture.h"
#include "tests/TestSupport/WholeFiles.h"

using ClientSettingAccessorsTest = SettingsFileFixture;
using test_support::ReadWholeFile;

namespace {
std::string Setting(const char* name, const std::string& value) {
  return std::string("[Software\\Vantir\\MarvenClient\\Settings\\Client\\") + name + "]\nvalue = " + value + "\n";
}
}  // namespace

// Each stored text is read with minimum 1, maximum 100 and default 7; invalid ones are
// replaced by the default in the file.
TEST_F(ClientSettingAccessorsTest, ReadsNumbersAndRepairsInvalidOnes) {
  struct Case {
    std::string stored;
    uint32_t minimum;
    uint32_t read;
    const char* written;  // what the file holds afterwards
  } cases[] = {
      {"%20%2042", 1, 42, "  42"},  // leading blanks, kept by their escapes
      {"4 2", 1, 7, "7"},           // a blank after a digit
      {"-1", 1, 7, "7"},
      {"4x", 1, 7, "7"},
      {"''", 1, 7, "7"},  // empty text: the number 0, below the minimum
      {"''", 0, 0, ""},   // ... which is valid with minimum 0
      {"101", 1, 7, "7"},
      {"100", 1, 100, "100"},
      {"0", 1, 7, "7"},
      {"%095", 1, 7, "7"},                // a tab before the digit
      {std::string(31, '1'), 1, 7, "7"},  // far beyond the maximum
      {std::string(32, '0'), 0, 7, "7"},  // 32 bytes do not fit at all
      {std::string(31, '0'), 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    WriteSettings(Setting("_VYRClient_Test_Number", c.stored));
    uint32_t out = 12345;
    EXPECT_TRUE(GetSettingValueNumeric("_VYRClient_Test_Number", out, c.minimum, 100, 7)) << c.stored;
    EXPECT_EQ(out, c.read) << c.stored;
    if (c.written) {
      char text[64];
      bool exists = false;
      ReparseConfigFile();
      EXPECT_TRUE(GetSettingValueString("_VYRClient_Test_Number", text, sizeof text, exists));
      EXPECT_STREQ(text, c.written) << c.stored;
    }
  }
}

// The full unsigned range, as the trace's detail level is read: blanks (0x20 only) then
// digits to the end, at most 4294967295; anything else is replaced by the default 9.
TEST_F(ClientSettingAccessorsTest, ReadsTheWholeThirtyTwoBitRangeAndNothingElse) {
  struct Case {
    std::string stored;
    uint32_t read;
  } cases[] = {
      {"4294967295", 4294967295u},
      {"0004294967295", 4294967295u},
      {"4294967296", 9},
      {"18446744073709551617", 9},  // 2^64 + 1
      {"%20%207", 7},
      {"%20%20%20", 0},  // blanks alone: the number 0
      {"''", 0},
      {"7%20", 9},  // a blank after the digits
      {"+5", 9},
      {"0x10", 9},
      {"%0b7", 9},  // other white space is no blank
  };
  for (const Case& c : cases) {
    WriteSettings(Setting("_VYRClient_Test_Wide", c.stored));
    uint32_t out = 12345;
    EXPECT_TRUE(GetSettingValueNumeric("_VYRClient_Test_Wide", out, 0, 4294967295u, 9)) << c.stored;
    EXPECT_EQ(out, c.read) << c.stored;
  }
}

TEST_F(ClientSettingAccessorsTest, AnAbsentSettingGivesTheDefaultAndFalse) {
  WriteSettings("");
  uint32_t out = 0;
  EXPECT_FALSE(GetSettingValueNumeric("_VYRClient_Test_Absent", out, 0, 10, 3));
  EXPECT_EQ(out, 3u);
  bool flag = false;
  EXPECT_FALSE(GetSettingValueBoolean("_VYRClient_Test_Absent", flag, true));
  EXPECT_TRUE(flag);
  EXPECT_EQ(ReadWholeFile(path), "");
}

TEST_F(ClientSettingAccessorsTest, ReadsBooleansAndRewritesAnOutOfRangeOne) {
  WriteSettings(Setting("_VYRClient_Test_Flag", "2") + Setting("_VYRClient_Test_On", "1"));
  bool flag = true;
  EXPECT_TRUE(GetSettingValueBoolean("_VYRClient_Test_Flag", flag, false));
  EXPECT_FALSE(flag);
  EXPECT_NE(ReadWholeFile(path).find("_VYRClient_Test_Flag]\nvalue                          = 0\n"), std::string::npos);
  EXPECT_TRUE(GetSettingValueBoolean("_VYRClient_Test_On", flag, false));
  EXPECT_TRUE(flag);
  ASSERT_TRUE(SetSettingValueBoolean("_VYRClient_Test_On", false));
  EXPECT_TRUE(GetSettingValueBoolean("_VYRClient_Test_On", flag, true));
  EXPECT_FALSE(flag);
}

TEST_F(ClientSettingAccessorsTest, ReadsValuesAndDatesIntoBoundedBuffers) {
  WriteSettings("");
  ASSERT_TRUE(SetSettingValueString("_VYRClient_Test_Text", "hello"));
  ASSERT_TRUE(SetSettingDateString("_VYRClient_Test_Text", "Thu, 01 Jan 1970 00:00:00 +0000"));
  char text[8];
  bool exists = false;
  EXPECT_TRUE(GetSettingValueString("_VYRClient_Test_Text", text, 6, exists));
  EXPECT_STREQ(text, "hello");
  EXPECT_FALSE(GetSettingValueString("_VYRClient_Test_Text", text, 5, exists));
  EXPECT_TRUE(exists);
  char date[40];
  EXPECT_TRUE(GetSettingDateString("_VYRClient_Test_Text", date, sizeof date, exists));
  EXPECT_STREQ(date, "Thu, 01 Jan 1970 00:00:00 +0000");

  unsigned long size = sizeof text;
  EXPECT_TRUE(
      GetRegSettingString("HKEY_LOCAL_MACHINE\\Software\\Vantir\\MarvenClient\\Settings\\Client\\_VYRClient_Test_Text",
                          text, &size, exists));
  EXPECT_EQ(size, 6u);

  ASSERT_TRUE(SetSettingDateString("_VYRClient_Test_DateOnly", "Thu, 01 Jan 1970 00:00:00 +0000"));
  EXPECT_TRUE(GetSettingDateString("_VYRClient_Test_DateOnly", date, sizeof date, exists));
  EXPECT_FALSE(exists);  // no value
  EXPECT_FALSE(GetSettingValueString("_VYRClient_Test_DateOnly", text, sizeof text, exists));
  EXPECT_FALSE(exists);
}

// A setting with a value but no effective date: the date read fails, says that the
// setting exists and leaves the buffer and its size alone; a setting that is not there
// at all fails and does not exist; a date longer than the buffer fails.
TEST_F(ClientSettingAccessorsTest, ReadingADateThatIsNotThereFails) {
  WriteSettings(Setting("_VYRClient_Test_NoDate", "5") +
                "[Software\\Vantir\\MarvenClient\\Settings\\Client\\_VYRClient_Test_Dated]\n"
                "value = 6\neffective date = Thu, 01 Jan 1970 00:00:00 +0000\n");
  const std::string prefix = "HKEY_LOCAL_MACHINE\\Software\\Vantir\\MarvenClient\\Settings\\Client\\";
  char date[40] = "untouched";
  unsigned long size = sizeof date;
  bool exists = false;
  EXPECT_FALSE(GetRegSettingDateString((prefix + "_VYRClient_Test_NoDate").c_str(), date, &size, exists));
  EXPECT_TRUE(exists);
  EXPECT_STREQ(date, "untouched");
  EXPECT_EQ(size, sizeof date);
  EXPECT_FALSE(GetSettingDateString("_VYRClient_Test_NoDate", date, sizeof date, exists));
  EXPECT_TRUE(exists);

  exists = true;
  EXPECT_FALSE(GetRegSettingDateString((prefix + "_VYRClient_Test_Missing").c_str(), date, &size, exists));
  EXPECT_FALSE(exists);
  EXPECT_STREQ(date, "untouched");

  // "Thu, 01 Jan 1970 00:00:00 +0000" is 31 bytes: it needs 32 with its NUL.
  size = 31;
  EXPECT_FALSE(GetRegSettingDateString((prefix + "_VYRClient_Test_Dated").c_str(), date, &size, exists));
  EXPECT_TRUE(exists);
  EXPECT_STREQ(date, "untouched");
  size = 32;
  EXPECT_TRUE(GetRegSettingDateString((prefix + "_VYRClient_Test_Dated").c_str(), date, &size, exists));
  EXPECT_STREQ(date, "Thu, 01 Jan 1970 00:00:00 +0000");
  EXPECT_EQ(size, 32u);
}
