/*
 * Checks the reading of mail-style dates such as "Thu, 01 Jan 1970 00:00:00 +0000" into a date, a
 * time of day and a zone. Outcome runs a parse and gives either the result in the program's own
 * text form or the name of the exception, so that tables can hold both. Both forms of TextToTime
 * are covered: one requires a zone in the text, the other is handed a zone to use or convert into.
 * Python's mail date parser serves as an independent reference, and the last test drives lexer,
 * parser and automaton directly.
 */
#include "Platform/Universe/Time/TextToTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Time/TimeAutomaton.h"
#include "Platform/Universe/Time/TimeLexer.h"
#include "Platform/Universe/Time/TimeParser.h"
#include "tests/TestSupport/PeerProcess.h"
#include "TimeTestText.h"

namespace {

using peer_process::RunPython;
using peer_process::SplitLines;

// The parse as our own text form, or the name of the exception it throws.
std::string Outcome(const std::function<TimeObject()>& parse) {
  // Writing the result happens inside the try as well. An exception that is not listed here passes
  // through and fails the calling test.
  try {
    return TextOf(parse());
  } catch (const ParsingFailure&) {
    return "ParsingFailure";
  } catch (const NoSuchDate&) {
    return "NoSuchDate";
  } catch (const NoSuchTimeOfDay&) {
    return "NoSuchTimeOfDay";
  } catch (const WrongDayOfWeek&) {
    return "WrongDayOfWeek";
  } catch (const NoTimeZone&) {
    return "NoTimeZone";
  } catch (const StackFull&) {
    return "StackFull";
  }
}

std::string Parse(const std::string& text) {
  return Outcome([&] { return TextToTime(ConstData(text.c_str())); });
}

// Two-digit years have 1900 added, so 99 is 1999 and 05 is 1905, while the three-digit 100 stays
// year 100. Zone minutes are not limited to 59: +0160 is one hour plus 60 minutes, written back as
// +0200. Seconds may be missing and count as 0, and blanks are optional where letters meet digits,
// as in "01Jan2003".
TEST(TextToTime, ReadsDatesAndZones) {
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"Thu, 01 Jan 1970 00:00:00 +0000", "Thu, 01 Jan 1970 00:00:00 +0000"},
      {"sat, 14 feb 2004 17:32:08 -0800", "Sat, 14 Feb 2004 17:32:08 -0800"},
      {"SAT, 14 FEB 2004 17:32:08 PST", "Sat, 14 Feb 2004 17:32:08 -0800"},
      {"sAt, 14 fEb 2004 17:32:08 pSt", "Sat, 14 Feb 2004 17:32:08 -0800"},
      {"1 Jan 99 12:00 GMT", "Fri, 01 Jan 1999 12:00:00 +0000"},
      {"1 Jan 05 12:00 UT", "Sun, 01 Jan 1905 12:00:00 +0000"},
      {"1 Jan 100 12:00 EDT", "Fri, 01 Jan 0100 12:00:00 -0400"},
      {"01 Jan 2003 10:00 Z", "Wed, 01 Jan 2003 10:00:00 +0000"},
      {"01 Jan 2003 10:00 A", "Wed, 01 Jan 2003 10:00:00 +0100"},
      {"01 Jan 2003 10:00 n", "Wed, 01 Jan 2003 10:00:00 -0100"},
      {"01 Jan 2003 10:00 y", "Wed, 01 Jan 2003 10:00:00 -1200"},
      {"01 Jan 2003 10:00:00 -0000", "Wed, 01 Jan 2003 10:00:00 +0000"},
      {"01 Jan 2003 10:00:00 +0160", "Wed, 01 Jan 2003 10:00:00 +0200"},
      {"01 Jan 2003 10:00 CST", "Wed, 01 Jan 2003 10:00:00 -0600"},
      {"01Jan2003 10:00GMT", "Wed, 01 Jan 2003 10:00:00 +0000"},
      {" \t01\r\nJan  2003\t10 : 00 : 59\n+0530 ", "Wed, 01 Jan 2003 10:00:59 +0530"},
      {"Tue,29 Feb 2000 23:59:59 +1400", "Tue, 29 Feb 2000 23:59:59 +1400"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.result) << c.text;
}

// When several parts are wrong, the order of the checks decides the error: date, then time of day,
// then weekday. 1 January 2003 was a Wednesday, yet "Mon, 01 Jan 2003 24:00" reports the time. A
// missing zone has its own error only after a complete date and time; "01 Jan 2003" alone is a
// syntax error.
TEST(TextToTime, RaisesTheNamedErrors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"Fri, 01 Jan 1970 00:00:00 +0000", "WrongDayOfWeek"},
      {"31 Feb 2003 10:00 EST", "NoSuchDate"},
      {"29 Feb 1900 10:00 EST", "NoSuchDate"},
      {"00 Jan 2003 10:00 EST", "NoSuchDate"},
      {"01 Jan 2003 24:00 EST", "NoSuchTimeOfDay"},
      {"01 Jan 2003 10:60 EST", "NoSuchTimeOfDay"},
      {"01 Jan 2003 10:00:60 EST", "NoSuchTimeOfDay"},
      {"Mon, 31 Feb 2003 24:00 EST", "NoSuchDate"},  // the date is tested first
      {"Mon, 01 Jan 2003 24:00 EST", "NoSuchTimeOfDay"},
      {"01 Jan 2003 10:00", "NoTimeZone"},
      {"", "ParsingFailure"},
      {"Mon 01 Jan 2001 10:00 GMT", "ParsingFailure"},
      {"01 January 2003 10:00 GMT", "ParsingFailure"},
      {"01 Jan 2003 9:00 GMT", "ParsingFailure"},
      {"01 Jan 2003 10:00 GMT x", "ParsingFailure"},
      {"01 Jan 2003 10:00 J", "ParsingFailure"},
      {"01 Jan 2003 10:00 UTC", "ParsingFailure"},
      {"01 Jan 02003 10:00 GMT", "ParsingFailure"},
      {"01 Jan 2003 10:00 GMT (comment)", "ParsingFailure"},
      {"01 Jan 2003 10:00 +05", "ParsingFailure"},
      {"01 Jan 2003", "ParsingFailure"},
      {"01/Jan/2003 10:00 GMT", "ParsingFailure"},
      {"1 1 1 1 1 1 1 1", "StackFull"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.error) << c.text;
}

// Every military zone letter, in either case, with the offset in seconds east of UTC of
// the zone table (its signs as the table gives them: "a" is +1 hour, "n" is -1 hour);
// there is no "j".
TEST(TextToTime, ReadsEveryMilitaryZoneLetter) {
  const struct {
    char letter;
    int32_t offset;
  } zones[] = {
      {'a', 3600},   {'b', 7200},   {'c', 10800},  {'d', 14400},  {'e', 18000},  {'f', 21600},  {'g', 25200},
      {'h', 28800},  {'i', 32400},  {'k', 36000},  {'l', 39600},  {'m', 43200},  {'n', -3600},  {'o', -7200},
      {'p', -10800}, {'q', -14400}, {'r', -18000}, {'s', -21600}, {'t', -25200}, {'u', -28800}, {'v', -32400},
      {'w', -36000}, {'x', -39600}, {'y', -43200}, {'z', 0},
  };
  for (const auto& zone : zones) {
    // The capital is computed from the small letter, 'b' - 'a' + 'A' being 'B'. The cast is needed
    // because the arithmetic yields an int, and both list elements must have the same type.
    for (char letter : {zone.letter, static_cast<char>(zone.letter - 'a' + 'A')}) {
      const std::string text = std::string("Wed, 01 Jan 2003 10:00:00 ") + letter;
      SCOPED_TRACE(text);
      TimeObject time;
      ASSERT_NO_THROW(time = TextToTime(ConstData(text.c_str())));
      EXPECT_EQ(time.zone.offset, zone.offset);
      EXPECT_EQ(time.date.day, 1);
      // The hour stays as written: the zone is stored beside the local time and does not shift it.
      EXPECT_EQ(time.time.hour, 10);
    }
  }
  EXPECT_EQ(Parse("Wed, 01 Jan 2003 10:00:00 j"), "ParsingFailure");
  EXPECT_EQ(Parse("Wed, 01 Jan 2003 10:00:00 J"), "ParsingFailure");
}

TEST(TextToTime, SecondFormTakesOrConvertsIntoTheGivenZone) {
  // 18000 s is five hours, so this zone is -0500. A text without a zone keeps its clock time and
  // takes this one; a text with a zone keeps its instant, so 10:00 GMT becomes 05:00.
  TimeZone eastern(-18000);
  EXPECT_EQ(Outcome([&] { return TextToTime(ConstData("01 Jan 2003 10:00"), eastern); }),
            "Wed, 01 Jan 2003 10:00:00 -0500");
  EXPECT_EQ(Outcome([&] { return TextToTime(ConstData("01 Jan 2003 10:00 GMT"), eastern); }),
            "Wed, 01 Jan 2003 05:00:00 -0500");
  EXPECT_EQ(Outcome([&] { return TextToTime(ConstData("31 Feb 2003 10:00"), eastern); }), "NoSuchDate");
}

// The limit applies to the local date in the target zone. +9999 means 99 hours and 99 minutes, or
// 4 days 04:39, so 5 January 04:39 lands exactly on the first moment of year 0, while 3 January
// 10:00 falls before it and is refused. Midnight at +1400 passes when the target is also +1400
// (50400 s), since nothing moves. At the upper end a conversion may run into the five-digit year
// 10000.
TEST(TextToTime, SecondFormRefusesAConversionBeforeYearZero) {
  struct Case {
    const char* text;
    int32_t zone;
    const char* result;
  } cases[] = {
      {"01 Jan 0000 00:00 +1400", 3600, "NoSuchDate"},
      {"01 Jan 0000 00:00:00 +0000", -1, "NoSuchDate"},
      {"03 Jan 0000 10:00 +9999", 0, "NoSuchDate"},
      {"05 Jan 0000 04:39 +9999", 0, "Sat, 01 Jan 0000 00:00:00 +0000"},
      {"01 Jan 0000 13:00 +1400", 3600, "Sat, 01 Jan 0000 00:00:00 +0100"},
      {"01 Jan 0000 00:00 +1400", 50400, "Sat, 01 Jan 0000 00:00:00 +1400"},
      {"31 Dec 9999 23:59 -1200", 3600, "Sat, 01 Jan 10000 12:59:00 +0100"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Outcome([&] { return TextToTime(ConstData(c.text), TimeZone(c.zone)); }), c.result) << c.text;
}

TEST(TextToTime, ReadsBackItsOwnTextForAnyInstant) {
  uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (int i = 0; i < 20000; ++i) {
    // Unsigned arithmetic wraps modulo 2 to the 64th, which this generator relies on; the constant
    // start repeats the same instants on each run.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Instants from year 1000 to about 3000, in zones from -12:00 to +14:00.
    int64_t seconds = static_cast<int64_t>(state >> 20) % 63000000000LL - 30610224000LL;
    // The remainder is 0 to 1560 minutes, which gives -43200 to 50400 s. Whole minutes are needed
    // because the written zone has no seconds.
    int32_t zone = static_cast<int32_t>((state >> 8) % 1561) * 60 - 43200;
    TimeObject time(Instant(seconds * 1000000), TimeZone(zone));
    std::string text = TextOf(time);
    TimeObject back = TextToTime(ConstData(text.c_str()));
    ASSERT_EQ(TextOf(back), text);
    // Equal text shows that the fields and the zone survived; this also checks that they convert
    // back to the starting instant. The instants are whole seconds because the text carries no
    // fraction.
    ASSERT_EQ(Instant(back).Microseconds(), seconds * 1000000) << text;
  }
}

// Python's email.utils reads the same texts (with four-digit years: it maps two-digit
// years differently) to the same instants.
TEST(TextToTime, AgreesWithPythonOnWellFormedDates) {
  // Each line holds a date text, a bar and the seconds since 1970 that Python reads from it. The
  // script varies what may differ between valid texts: weekday present or not, one- or two-digit
  // day, optional seconds, letter case, and a numeric or named zone. Its fixed seed keeps the
  // texts repeatable.
  std::string output = RunPython(R"PY(
import random, email.utils, datetime
random.seed(4)
days = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat']
months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']
zones = ['GMT', 'UT', 'EST', 'EDT', 'CST', 'CDT', 'MST', 'MDT', 'PST', 'PDT']
def case(word):
    r = random.random()
    return word.lower() if r < 0.3 else word.upper() if r < 0.5 else word
start = datetime.date(1900, 1, 1).toordinal()
end = datetime.date(2100, 12, 31).toordinal()
for i in range(3000):
    d = datetime.date.fromordinal(random.randint(start, end))
    text = ''
    if random.random() < 0.7:
        text += case(days[d.isoweekday() % 7]) + ', '
    day = '%02d' % d.day if random.random() < 0.7 else '%d' % d.day
    text += '%s %s %04d ' % (day, case(months[d.month - 1]), d.year)
    text += '%02d:%02d' % (random.randint(0, 23), random.randint(0, 59))
    if random.random() < 0.7:
        text += ':%02d' % random.randint(0, 59)
    r = random.random()
    if r < 0.6:
        offset = random.randint(-14 * 60, 14 * 60)
        text += ' %s%02d%02d' % ('-' if offset < 0 else '+', abs(offset) // 60, abs(offset) % 60)
    else:
        text += ' ' + case(random.choice(zones))
    parsed = email.utils.parsedate_tz(text)
    print('%s|%d' % (text, email.utils.mktime_tz(parsed)))
)PY");
  std::vector<std::string> lines = SplitLines(output);
  // Requiring the exact count keeps a script that failed or stopped early from passing with fewer
  // comparisons.
  ASSERT_EQ(lines.size(), 3000u);
  for (const std::string& line : lines) {
    // The date text contains no bar, so the first one found is the separator.
    size_t bar = line.find('|');
    std::string text = line.substr(0, bar);
    long long expected = std::stoll(line.substr(bar + 1));
    TimeObject parsed = TextToTime(ConstData(text.c_str()));
    EXPECT_EQ(Instant(parsed).Microseconds(), expected * 1000000) << text;
  }
}

// The date-time lexer and parser fed the same text in two chunks, split anywhere.
TEST(TextToTime, GivesTheSameResultForEverySplitOfTwoChunks) {
  const std::string texts[] = {"Thu, 01 Jan 1970 00:00:00 +0000", "sat,14 feb 2004 17:32 pst", "1 Jan 99 12:00:01 Z"};
  for (const std::string& text : texts) {
    const std::string whole = Parse(text);
    for (size_t split = 0; split <= text.size(); ++split) {
      // Each object takes the next stage of the chain, so they are built from the last stage
      // backwards, and anew for each split so that no state carries over.
      TimeAutomaton automaton;
      TimeParser parser(automaton);
      TimeLexer lexer(parser);
      lexer.Start();
      lexer.Receive(ConstData(text.data(), split));
      lexer.Receive(ConstData(text.data() + split, text.size() - split));
      // The closing call completes a token that the text's end cuts off, such as the zone "pst" or
      // "Z"; the automaton's fields are read only after it.
      lexer.ReceiveEnd();
      // Without this check a zone that was never read could go unnoticed, because the automaton's
      // fields are used here directly and not through TextToTime, which reports a missing zone
      // itself.
      ASSERT_TRUE(automaton.zoneGiven);
      EXPECT_EQ(TextOf(TimeObject(automaton.date, automaton.time, automaton.zone)), whole)
          << text << " split at " << split;
    }
  }
}

}  // namespace
