#include "Platform/Universe/Configuration/ConfigurationString.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/Platform/Universe/Configuration/SettingsFileFixture.h"

using ConfigurationStringTest = SettingsFileFixture;

TEST_F(ConfigurationStringTest, LoadsSetsAndKeepsTheDefaultWhenAbsent) {
  WriteSettings(
      "[Software\\Vantir\\MarvenClient\\Settings\\Client\\_VYRClient_Archive_Folder]\nvalue = /stored%20here\n");
  ConfigurationString stored(2, "VYRClient", "Archive", "Folder", "/default");
  EXPECT_STREQ(stored.value.GetText(), "/stored here");
  ConfigurationString absent(2, "VYRClient", "Archive", "Other", "/default");
  EXPECT_STREQ(absent.value.GetText(), "/default");

  absent.Set("new text");
  EXPECT_STREQ(absent.value.GetText(), "new text");
  ReparseConfigFile();
  ConfigurationString reread(2, "VYRClient", "Archive", "Other", "/default");
  EXPECT_STREQ(reread.value.GetText(), "new text");

  EXPECT_THROW(absent.Set("line\nbreak "), ConfigurationString::WriteError);  // would not read back
  EXPECT_STREQ(absent.value.GetText(), "new text");
}
