/*
 * Tests a text setting: loading with a default, storing with Set, and reading back after
 * ReparseConfigFile. Texts are stored encoded, so spaces and line breaks must survive the trip
 * through a line-based file.
 */
#include "Platform/Universe/Configuration/ConfigurationString.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/Platform/Universe/Configuration/SettingsFileFixture.h"

using ConfigurationStringTest = SettingsFileFixture;

TEST_F(ConfigurationStringTest, LoadsSetsAndKeepsTheDefaultWhenAbsent) {
  WriteSettings(
      "[Software\\Vantir\\MarvenClient\\Settings\\Client\\_VYRClient_Archive_Folder]\nvalue = /stored%20here\n");
  ConfigurationString stored(2, "VYRClient", "Archive", "Folder", "/default");
  // The %20 in the file is decoded to a space on loading.
  EXPECT_STREQ(stored.value.GetText(), "/stored here");
  ConfigurationString absent(2, "VYRClient", "Archive", "Other", "/default");
  EXPECT_STREQ(absent.value.GetText(), "/default");

  absent.Set("new text");
  EXPECT_STREQ(absent.value.GetText(), "new text");
  // Makes the next object load from the file as written and not from settings parsed earlier.
  ReparseConfigFile();
  ConfigurationString reread(2, "VYRClient", "Archive", "Other", "/default");
  EXPECT_STREQ(reread.value.GetText(), "new text");

  absent.Set(" line\nbreak ");
  Touch(path);  // a fresh stamp, so the reload reads the file again
  ReparseConfigFile();
  EXPECT_STREQ(ConfigurationString(2, "VYRClient", "Archive", "Other", "/default").value.GetText(), " line\nbreak ");

  EXPECT_THROW(absent.Set(std::string(1100, '\n').c_str()), ConfigurationString::WriteError);  // too long once encoded
  // The failed Set left the earlier text in place, so memory still agrees with what was last
  // stored.
  EXPECT_STREQ(absent.value.GetText(), " line\nbreak ");
}
