/*
 * Exercises SettingsManager against a settings file whose text each test writes first, then reads
 * the outcome back as one string or by enumeration. Changes go in through SetSetting and
 * DeleteSetting, each carrying an effective date that decides whether it takes effect against the
 * date already stored. A refused change still returns true, so a test has to look the setting up
 * afterwards to learn what happened. Some tests reparse the file between change and lookup.
 */
#include "VYRClient/Settings/SettingsManager.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VYRClient/Log/EMsg.h"
#include "tests/Platform/Universe/Configuration/SettingsFileFixture.h"
#include "tests/TestSupport/WholeFiles.h"

using SettingsManagerTest = SettingsFileFixture;
using test_support::ReadWholeFile;

namespace {

// The set and delete calls take this form without the root name; lookups need cFull, and cKey
// finds nothing there.
const char cKey[] = "Software\\Vantir\\MarvenClient\\Settings\\Client\\_VYRClient_Resource_WorkIdle";
const char cFull[] =
    "HKEY_LOCAL_MACHINE\\Software\\Vantir\\MarvenClient\\Settings\\Client\\_VYRClient_Resource_WorkIdle";
const char cD[] = "Sat, 14 Feb 2004 17:32:08 -0800";
const char cDPlusOne[] = "Sat, 14 Feb 2004 17:32:09 -0800";
// The same instant as cDPlusOne in another zone: 17:32:09 at -0800 plus eight hours is 01:32:09
// UTC on the next day.
const char cDPlusOneElsewhere[] = "Sun, 15 Feb 2004 01:32:09 +0000";
const char cEarlier[] = "Fri, 13 Feb 2004 17:32:08 -0800";
const std::string cClient = "Software\\Vantir\\MarvenClient\\Settings\\Client\\";

// Joins name, value and date so that one comparison covers all three. Value and date may be null,
// which must not reach a std::string, and "(null)" also keeps a setting without a value apart from
// "(no setting)".
std::string Value(const char* fullName) {
  InspectorSettingData data;
  if (!SettingsManager::GetSettingData(fullName, data)) return "(no setting)";
  return std::string(data.name) + "=" + (data.value ? data.value : "(null)") + "@" +
         (data.effectiveDate ? data.effectiveDate : "(null)");
}

}  // namespace

TEST_F(SettingsManagerTest, AppliesAChangeOnlyWhenItIsNotOlderThanTheStoredOne) {
  WriteSettings("");
  SettingsManager& settings = SettingsManager::The();
  ASSERT_TRUE(settings.SetSetting(cKey, "10", cDPlusOne));
  EXPECT_TRUE(settings.SetSetting(cKey, "20", cD));  // older: refused, yet true
  EXPECT_EQ(Value(cFull), std::string("_VYRClient_Resource_WorkIdle=10@") + cDPlusOne);
  ASSERT_TRUE(settings.SetSetting(cKey, "30", cDPlusOne));  // the same date writes
  EXPECT_EQ(Value(cFull), std::string("_VYRClient_Resource_WorkIdle=30@") + cDPlusOne);
  ASSERT_TRUE(settings.SetSetting(cKey, "40", cDPlusOneElsewhere));  // dates compare as instants
  EXPECT_EQ(Value(cFull), std::string("_VYRClient_Resource_WorkIdle=40@") + cDPlusOneElsewhere);

  // A date that does not parse does not block the change.
  ASSERT_TRUE(settings.SetSetting(cKey, "50", "not a date"));
  // cEarlier is a day older than the dates stored before "50", so it gets through only because the
  // unparsable date replaced them.
  ASSERT_TRUE(settings.SetSetting(cKey, "60", cEarlier));
  EXPECT_EQ(Value(cFull), std::string("_VYRClient_Resource_WorkIdle=60@") + cEarlier);
}

TEST_F(SettingsManagerTest, ADeleteKeepsItsDateSoAnOlderSetIsRefused) {
  WriteSettings("");
  SettingsManager& settings = SettingsManager::The();
  ASSERT_TRUE(settings.SetSetting(cKey, "10", cD));
  // A delete older than the stored set is refused like an older set, and it also reports true.
  EXPECT_TRUE(settings.DeleteSetting(cKey, cEarlier));
  EXPECT_EQ(Value(cFull), std::string("_VYRClient_Resource_WorkIdle=10@") + cD);
  ASSERT_TRUE(settings.DeleteSetting(cKey, cDPlusOne));
  ReparseConfigFile();
  // The deleted setting is still found, with a null value and the date of its delete; that date is
  // what refuses the older set below.
  EXPECT_EQ(Value(cFull), std::string("_VYRClient_Resource_WorkIdle=(null)@") + cDPlusOne);
  EXPECT_TRUE(settings.SetSetting(cKey, "late", cD));
  EXPECT_EQ(Value(cFull), std::string("_VYRClient_Resource_WorkIdle=(null)@") + cDPlusOne);

  settings.ResetSettingsEffectiveDates("HKEY_LOCAL_MACHINE\\Software\\Vantir\\MarvenClient\\Settings\\Client\\");
  // cEarlier is older than the delete's date, so this set takes effect only once the reset has
  // removed that date.
  ASSERT_TRUE(settings.SetSetting(cKey, "any", cEarlier));
  EXPECT_EQ(Value(cFull), std::string("_VYRClient_Resource_WorkIdle=any@") + cEarlier);
}

TEST_F(SettingsManagerTest, FindsSettingsByFullNameOnly) {
  WriteSettings(std::string("[") + cKey + "]\nvalue = 1\n[NoBackslash]\nvalue = 2\n");
  EXPECT_EQ(Value(cFull), "_VYRClient_Resource_WorkIdle=1@(null)");
  EXPECT_EQ(Value(cKey), "(no setting)");
  EXPECT_EQ(Value("HKEY_LOCAL_MACHINE\\Software\\Vantir\\MarvenClient\\Settings\\Client\\_Missing"), "(no setting)");
  EXPECT_EQ(Value("HKEY_LOCAL_MACHINE\\NoBackslash"), "(no setting)");
  // The root name is matched with its case.
  EXPECT_EQ(Value("hkey_local_machine\\Software\\Vantir\\MarvenClient\\Settings\\Client\\_VYRClient_Resource_WorkIdle"),
            "(no setting)");
}

TEST_F(SettingsManagerTest, EnumeratesSettingsBelowAPrefixInFileOrder) {
  // _B stands before _A, so sorted output would fail. _A has only a date and is still listed,
  // while _Empty has neither value nor date and is skipped.
  WriteSettings(
      "[Software\\Vantir\\MarvenClient\\Settings\\Client\\_B]\nvalue = b\neffective date = " + std::string(cD) +
      "\n"
      "[Software\\Vantir\\MarvenClient\\GlobalOptions]\nvalue = not a setting\n"
      "[Software\\Vantir\\MarvenClient\\Settings\\Client\\_A]\neffective date = " +
      cEarlier +
      "\n"
      "[Software\\Vantir\\MarvenClient\\Settings\\Client\\_Empty]\nother = x\n"
      "[Software\\Vantir\\MarvenClient\\Settings\\Other\\_C]\nvalue = c\n");
  std::vector<std::string> found;
  // The cursor starts at -1 and is carried from call to call; setting it back to -1 starts a new
  // enumeration.
  int cursor = -1;
  InspectorSettingData data;
  while (SettingsManager::GetNextSettingData("HKEY_LOCAL_MACHINE\\Software\\Vantir\\MarvenClient\\Settings\\Client\\",
                                             cursor, data)) {
    found.push_back(std::string(data.name) + "=" + (data.value ? data.value : "(null)") + "@" +
                    (data.effectiveDate ? data.effectiveDate : "(null)"));
  }
  EXPECT_EQ(found, (std::vector<std::string>{std::string("_B=b@") + cD, std::string("_A=(null)@") + cEarlier}));
  cursor = -1;
  EXPECT_FALSE(SettingsManager::GetNextSettingData("Software\\", cursor, data));
}

TEST_F(SettingsManagerTest, StoresValuesWithBlanksAtTheirEndsAsGiven) {
  WriteSettings("");
  for (const char* value : {" abc", "abc ", "''", " "}) {
    // Each pass reuses cD, which works because an equal date is accepted.
    ASSERT_TRUE(SettingsManager::The().SetSetting(cKey, value, cD)) << value;
    Touch(path);  // a fresh stamp, so the reload reads the file again
    ReparseConfigFile();
    EXPECT_EQ(Value(cFull), std::string("_VYRClient_Resource_WorkIdle=") + value + "@" + cD);
  }
}

// Every setting below the prefix loses its date, whatever its name holds; a date that
// cannot be deleted (its section's name could not be written back) is traced.
TEST_F(SettingsManagerTest, ResetsEveryDateAndTracesOneItCannotDelete) {
  const std::string trace = folder + "/trace.log";
  WriteSettings(
      "[" + cClient + "_VYRClient_EMsg_Detail]\nvalue = 10\n[" + cClient + "_VYRClient_EMsg_File]\nvalue = " + trace +
      "\n[" + cClient + "_A=b]\nvalue = 1\neffective date = " + cD + "\n[" + cClient +
      " _Lead]\nvalue = 2\neffective date = " + cD + "\n[" + cClient + "_Trail ]\nvalue = 3\neffective date = " + cD +
      "\n[" + cClient + "_Open\neffective date = " + cD + "\n");
  // Must follow WriteSettings, since the trace settings are in the text just written.
  EMsg::SetLogDetail();
  SettingsManager::The().ResetSettingsEffectiveDates(("HKEY_LOCAL_MACHINE\\" + cClient).c_str());
  ReparseConfigFile();
  EXPECT_EQ(Value(("HKEY_LOCAL_MACHINE\\" + cClient + "_A=b").c_str()), "_A=b=1@(null)");
  EXPECT_EQ(Value(("HKEY_LOCAL_MACHINE\\" + cClient + " _Lead").c_str()), " _Lead=2@(null)");
  EXPECT_EQ(Value(("HKEY_LOCAL_MACHINE\\" + cClient + "_Trail ").c_str()), "_Trail =3@(null)");
  // The header lacks its closing bracket, so the name runs on through the line break, and the date
  // stays.
  EXPECT_EQ(Value(("HKEY_LOCAL_MACHINE\\" + cClient + "_Open\n").c_str()), std::string("_Open\n=(null)@") + cD);
  EXPECT_NE(
      ReadWholeFile(trace).find(": DebugMessage ResetSettingsEffectiveDates could not delete the effective date of (" +
                                cClient + "_Open\n)\n"),
      std::string::npos)
      << ReadWholeFile(trace);
  EXPECT_EQ(ReadWholeFile(trace).find("_A=b"), std::string::npos);

  WriteSettings("");
  EMsg::SetLogDetail();  // tracing off again for the other tests
}
