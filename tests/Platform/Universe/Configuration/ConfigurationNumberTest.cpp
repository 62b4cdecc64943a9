/*
 * Tests a numeric setting against a real settings file that the fixture provides. The constructor
 * loads the stored text if it is a valid number and otherwise keeps the default; Set writes the
 * file and changes the value in memory only if that succeeds. Most cases therefore check both the
 * object and the file, or load a second object.
 */
#include "Platform/Universe/Configuration/ConfigurationNumber.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/Platform/Universe/Configuration/SettingsFileFixture.h"
#include "tests/TestSupport/WholeFiles.h"

using ConfigurationNumberTest = SettingsFileFixture;
using test_support::ReadWholeFile;

namespace {
const char cSection[] = "[Software\\Vantir\\MarvenClient\\Settings\\Client\\_VYRClient_UploadManager_ChunkSize]\n";
}

TEST_F(ConfigurationNumberTest, LoadsOnlyValidStoredNumbers) {
  struct Case {
    const char* stored;
    uint32_t loaded;
  } cases[] = {
      {"0", 0},
      {"abc", 77},
      {"12abc", 12},
      {"-5", 77},
      {"  42", 42},
      {"''", 77},
      {" 0", 0},
      {"+9", 9},
      {"2147483648", 2147483648u},
      {"3000000000", 3000000000u},
      {"4294967295", 4294967295u},
      {"99999999999", 4294967295u},
  };
  for (const Case& c : cases) {
    // The file is rewritten before each load, and 77 in the table means the default was kept.
    // Values run over the unsigned range: 3000000000 loads as it is, while 99999999999 is held at
    // 4294967295.
    WriteSettings(std::string(cSection) + "value = " + c.stored + "\n");
    ConfigurationNumber number(2, "VYRClient", "UploadManager", "ChunkSize", 77);
    EXPECT_EQ(number.value, c.loaded) << c.stored;
  }
}

TEST_F(ConfigurationNumberTest, AnAbsentSettingKeepsTheDefaultAndWritesNothing) {
  WriteSettings("[Other]\nk = v\n");
  std::string before = ReadWholeFile(path);
  ConfigurationNumber number(2, "VYRClient", "UploadManager", "ChunkSize", 131072);
  EXPECT_EQ(number.value, 131072u);
  // Loading must not store the default, so the file has to be the same byte for byte.
  EXPECT_EQ(ReadWholeFile(path), before);
}

TEST_F(ConfigurationNumberTest, SetWritesTheClientSettingOrThrowsAndKeepsTheOldValue) {
  WriteSettings("");
  ConfigurationNumber number(2, "VYRClient", "UploadManager", "ChunkSize", 5);
  number.Set(4096);
  EXPECT_EQ(number.value, 4096u);
  // The name is padded before the equals sign when written, so the spaces are part of the expected
  // text.
  EXPECT_NE(ReadWholeFile(path).find(std::string(cSection) + "value                          = 4096\n"),
            std::string::npos);

  ConfigurationNumber own(3, "VYRClient", "Agent", "Seen", 0);
  own.Set(1);
  EXPECT_NE(ReadWholeFile(path).find("Client\\__VYRClient_Agent_Seen]"), std::string::npos);

  // Every later load reads what Set wrote, over the whole unsigned 32-bit range.
  for (uint32_t big : {2147483648u, 3000000000u, 4294967295u}) {
    number.Set(big);
    own.Set(big);
    // A new object is built for each check, so the value comes from what was stored and not from
    // the object that set it.
    EXPECT_EQ(ConfigurationNumber(2, "VYRClient", "UploadManager", "ChunkSize", 5).value, big);
    EXPECT_EQ(ConfigurationNumber(3, "VYRClient", "Agent", "Seen", 0).value, big);
  }
  // Back to a known value, which the failing Set further down must leave in place.
  number.Set(4096);

  ConfigurationNumber classic(0, "MarvenClient", "GlobalOptions", "Count", 3);
  classic.Set(8);
  // For type 0 the setting's own name, not "value", stands as the key directly under its section.
  EXPECT_NE(ReadWholeFile(path).find("[Software\\Vantir\\MarvenClient\\GlobalOptions]\nCount"), std::string::npos);
  ConfigurationNumber reloaded(0, "MarvenClient", "GlobalOptions", "Count", 3);
  EXPECT_EQ(reloaded.value, 8u);

  // Without this variable the settings file cannot be located, so Set must throw.
  unsetenv(cConfigPathVariable);
  // Captured and thrown away so that messages from the expected failure do not clutter the test
  // output.
  testing::internal::CaptureStderr();
  EXPECT_THROW(number.Set(1), ConfigurationNumber::WriteError);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(number.value, 4096u);
  // An unknown type does not make construction fail; only the attempt to write throws.
  ConfigurationNumber badType(9, "a", "b", "c", 1);
  EXPECT_THROW(badType.Set(2), ConfigurationNumber::WriteError);
}
