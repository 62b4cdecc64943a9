/*
 * Checks how a zone offset in seconds is written as text, and that the local zone follows the TZ
 * variable once refreshed. The date command, run with its own TZ setting, supplies the expected
 * local offset.
 */
#include "Platform/Universe/Time/TimeZone.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/TestSupport/PeerProcess.h"
#include "TimeTestText.h"

namespace {

using peer_process::RunCapture;

// `date +%z` prints the current offset as +hhmm.
int32_t DateOffsetNow(const std::string& zone) {
  std::string text = RunCapture("TZ=" + zone + " date +%z");
  // The sign is read separately because "-00" would parse as plain zero: "-0030" must give -1800.
  int sign = text[0] == '-' ? -1 : 1;
  int hours = std::stoi(text.substr(1, 2));
  int minutes = std::stoi(text.substr(3, 2));
  return sign * (hours * 3600 + minutes * 60);
}

// Leftover seconds are dropped toward zero: 3630 gives "+0100" and -3599 gives "-0059", not
// "-0100".
TEST(TimeZone, WritesWholeMinutesWithSign) {
  struct Case {
    int32_t offset;
    const char* text;
  } cases[] = {{0, "+0000"}, {-18000, "-0500"}, {19800, "+0530"}, {3630, "+0100"}, {-3599, "-0059"}, {50400, "+1400"}};
  for (const Case& c : cases) EXPECT_EQ(TextOf(TimeZone(c.offset)), c.text) << c.offset;
}

class TimeZoneLocal : public ::testing::Test {
protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    // Kept apart from the text so that an unset TZ is removed again afterwards instead of being
    // set to an empty string.
    hadZone = old != nullptr;
    if (old) oldZone = old;
  }
  void TearDown() override {
    if (hadZone)
      setenv("TZ", oldZone.c_str(), 1);
    else
      unsetenv("TZ");
    // Restoring the variable is not enough; the refresh makes later tests in this process see the
    // old zone.
    RefreshTimeZoneInfo();
  }
  bool hadZone = false;
  std::string oldZone;
};

TEST_F(TimeZoneLocal, FollowsTheZoneSettingAfterARefresh) {
  const char* zones[] = {"UTC", "America/Los_Angeles", "Asia/Kolkata", "America/New_York", "Asia/Kathmandu"};
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    RefreshTimeZoneInfo();
    // Retried once in case a daylight-saving change falls between the two readings.
    int32_t expected = DateOffsetNow(zone);
    int32_t actual = TimeZone::Local().offset;
    if (actual != expected) expected = DateOffsetNow(zone);
    EXPECT_EQ(actual, expected) << zone;
  }
}

}  // namespace
