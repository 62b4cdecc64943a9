/*
 * Checks calendar times that carry a zone: moving them by seconds, viewing an instant in a zone,
 * converting back, and comparing across zones. Fixed cases cover day, month, leap-year and
 * year-zero borders. The last test takes its expected texts and offsets from the system's date
 * command and goes both ways, from text to instant and from instant to text. The texts include the
 * weekday, so a wrong weekday fails too.
 */
#include "Platform/Universe/Time/TimeObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Universe/Time/TextToTime.h"
#include "tests/TestSupport/PeerProcess.h"
#include "TimeTestText.h"

namespace {

using peer_process::RunCapture;
using peer_process::SplitLines;
using peer_process::TemporaryFile;

// Takes the date as year, month, day, although DateRecord is filled in the order day, month, year.
// The zone is in seconds east of UTC, so -28800 is eight hours behind.
TimeObject At(uint32_t year, Month month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second, int32_t zone = 0) {
  return TimeObject(DateRecord{day, month, year}, TimeOfDay{hour, minute, second}, TimeZone(zone));
}

TEST(TimeObject, CarriesSecondsIntoTheDate) {
  EXPECT_EQ(TextOf(TimeObject()), "Thu, 01 Jan 1970 00:00:00 +0000");
  EXPECT_EQ(TextOf(TimeObject() + -1), "Wed, 31 Dec 1969 23:59:59 +0000");
  EXPECT_EQ(TextOf(At(1970, january, 1, 23, 59, 59) + 86399), "Fri, 02 Jan 1970 23:59:58 +0000");
  EXPECT_EQ(TextOf(At(2000, march, 1, 0, 0, 0) - 1), "Tue, 29 Feb 2000 23:59:59 +0000");
  // Going back 366 days rather than 365 reaches 1 March 1999, because 29 February 2000 lies in
  // between.
  EXPECT_EQ(TextOf(At(2000, march, 1, 0, 0, 0) - 86400 * 366), "Mon, 01 Mar 1999 00:00:00 +0000");
  EXPECT_EQ(TextOf(At(1999, december, 31, 12, 0, 0) + 86400 * 2 + 43200), "Mon, 03 Jan 2000 00:00:00 +0000");
}

// Year zero is the lowest year tried, so these moves stop at its first midnight or step forward
// from its first day. 12:00:00 less 43200 seconds lands exactly on that midnight.
TEST(TimeObject, MovesWithinTheFirstDayOfYearZero) {
  struct Case {
    TimeObject moved;
    const char* text;
  } cases[] = {
      {At(0, january, 1, 12, 0, 0) - 3600, "Sat, 01 Jan 0000 11:00:00 +0000"},
      {At(0, january, 1, 12, 0, 0) - 43200, "Sat, 01 Jan 0000 00:00:00 +0000"},
      {At(0, january, 2, 0, 0, 1) - 86401, "Sat, 01 Jan 0000 00:00:00 +0000"},
      {At(0, january, 1, 23, 59, 59) + 1, "Sun, 02 Jan 0000 00:00:00 +0000"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextOf(c.moved), c.text) << c.text;
  // 13:00 at +1400 is 23:00 UTC on the day before year zero begins, yet the same instant at +0100
  // is midnight on 1 January of year zero. Both ends are valid dates even though the UTC time
  // between them is not within year zero.
  TimeObject eastern = At(0, january, 1, 13, 0, 0, 50400);
  eastern.SetTimeZone(TimeZone(3600));
  EXPECT_EQ(TextOf(eastern), "Sat, 01 Jan 0000 00:00:00 +0100");
}

TEST(TimeObject, SeesAnInstantInAZoneAndConvertsBack) {
  // Five hours behind UTC, the epoch falls on the evening before, so the date and weekday must
  // change along with the hour.
  TimeObject eastern(Instant(0), TimeZone(-18000));
  EXPECT_EQ(TextOf(eastern), "Wed, 31 Dec 1969 19:00:00 -0500");
  EXPECT_EQ(Instant(eastern), Instant(0));
  // Microseconds are dropped toward zero, not toward the day before.
  EXPECT_EQ(TextOf(TimeObject(Instant(-1), TimeZone())), "Thu, 01 Jan 1970 00:00:00 +0000");
  // 1999999 microseconds count as one whole second, and 19800 seconds of offset add 5:30, giving
  // 05:30:01.
  EXPECT_EQ(TextOf(TimeObject(Instant(1999999), TimeZone(19800))), "Thu, 01 Jan 1970 05:30:01 +0530");
}

TEST(TimeObject, ComparesTheInstantsAcrossZones) {
  TimeObject utc = At(2004, february, 15, 1, 32, 8, 0);
  // 17:32:08 plus eight hours is 01:32:08 the next day, so the two objects differ in every clock
  // and date sense but name one instant.
  TimeObject pacific = At(2004, february, 14, 17, 32, 8, -28800);
  EXPECT_TRUE(utc == pacific);
  EXPECT_TRUE(pacific == utc);
  EXPECT_EQ(utc - pacific, 0);
  EXPECT_FALSE(utc < pacific);
  TimeObject later = pacific + 61;
  EXPECT_TRUE(utc < later);
  EXPECT_EQ(later - utc, 61);
  EXPECT_EQ(utc - later, -61);
  TimeObject moved = utc;
  // Changing the zone rewrites the date and clock fields but keeps the instant: 01:32:08 UTC
  // becomes 07:02:08 at +0530.
  moved.SetTimeZone(TimeZone(19800));
  EXPECT_EQ(TextOf(moved), "Sun, 15 Feb 2004 07:02:08 +0530");
  EXPECT_EQ(Instant(moved), Instant(utc));
}

// A table of instants from 1900 to 2100, written by `date -R` in several zones: our
// text read back gives the instant, and the instant seen in the zone date printed
// gives date's text exactly.
TEST(TimeObject, AgreesWithDateInSeveralZones) {
  std::vector<long long> seconds = {
      -2208988800LL,  // 1900-01-01
      -2203891200LL, -1900000000LL, -1234567890LL, -1000000000LL, -631152000LL, -315619200LL,
      -86401LL,      -1LL,          0LL,           1LL,           68169600LL,   951782400LL,  // 2000-02-29
      951868799LL,   954666000LL,   972810000LL,   1000000000LL,  1076779928LL, 1111111111LL,
      1234567890LL,  1300000000LL,  1500000000LL,  1700000000LL,  2000000000LL, 2147483647LL,
      2147483648LL,  3000000000LL,  3500000000LL,  4000000000LL,  4102444799LL,  // 2099-12-31
      4107542399LL,                                                              // 2100-02-28 23:59:59
  };
  std::string requests;
  // date reads "@" followed by a number as seconds since the epoch, one request per line. Both
  // commands below read this same file, so index i means the same instant in seconds, texts and
  // offsets.
  for (long long s : seconds) requests += "@" + std::to_string(s) + "\n";
  TemporaryFile file(requests);
  const char* zones[] = {"UTC", "America/Los_Angeles", "Asia/Kolkata", "America/New_York", "Australia/Adelaide"};
  for (const char* zone : zones) {
    std::vector<std::string> texts = SplitLines(RunCapture(std::string("TZ=") + zone + " date -R -f " + file.Path()));
    // This format prints the offset as +hh:mm:ss, so its last two characters are the seconds
    // tested below.
    std::vector<std::string> offsets =
        SplitLines(RunCapture(std::string("TZ=") + zone + " date +%::z -f " + file.Path()));
    ASSERT_EQ(texts.size(), seconds.size()) << zone;
    ASSERT_EQ(offsets.size(), seconds.size()) << zone;
    for (size_t i = 0; i < seconds.size(); ++i) {
      // Early local mean times have offsets in seconds that the text cannot carry.
      if (offsets[i].substr(offsets[i].size() - 2) != "00") continue;
      TimeObject parsed = TextToTime(ConstData(texts[i].c_str()));
      EXPECT_EQ(Instant(parsed).Microseconds(), seconds[i] * 1000000) << zone << " " << texts[i];
      // Reusing the zone parsed from date's text means the test needs no daylight-saving rules of
      // its own.
      TimeObject seen(Instant(seconds[i] * 1000000), parsed.zone);
      EXPECT_EQ(TextOf(seen), texts[i]) << zone << " " << seconds[i];
    }
  }
}

}  // namespace
