#include "Platform/Universe/Configuration/ConfigurationImplementation.h"

#include <string>

#include <gtest/gtest.h>

TEST(ConfigurationImplementationTest, AcceptsNumberTextsAsAtoiSeesThem) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"", false},   {"0", true},    {" \t\r\n0", true}, {"00", true},  {"7", true},   {"12abc", true},
      {"abc", false}, {"-3", false}, {"-0", false},       {" x0", false}, {"+5", true}, {"\v0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ConfigurationImplementation::IsValidNumberString(c.text), c.valid) << c.text;
  EXPECT_EQ(ConfigurationImplementation::AtoI("4294967295"), 2147483647);
  EXPECT_EQ(ConfigurationImplementation::AtoI("-99999999999"), -2147483647 - 1);
}

TEST(ConfigurationImplementationTest, PlacesEachTypeInTheSettingsFile) {
  std::string keyPath, valueName;
  ASSERT_TRUE(ConfigurationImplementation::Place(2, "VYRClient", "UploadManager", "ChunkSize", keyPath, valueName));
  EXPECT_EQ(keyPath, "Software\\Vantir\\MarvenClient\\Settings\\Client\\_VYRClient_UploadManager_ChunkSize");
  EXPECT_EQ(valueName, "value");
  ASSERT_TRUE(ConfigurationImplementation::Place(3, "a", "b", "c", keyPath, valueName));
  EXPECT_EQ(keyPath, "Software\\Vantir\\MarvenClient\\Settings\\Client\\__a_b_c");
  ASSERT_TRUE(ConfigurationImplementation::Place(1, "a", "b", "c", keyPath, valueName));
  EXPECT_EQ(keyPath, "Software\\Vantir\\a\\b");
  EXPECT_EQ(valueName, "c");
  EXPECT_FALSE(ConfigurationImplementation::Place(4, "a", "b", "c", keyPath, valueName));
}
