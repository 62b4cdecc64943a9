/*
 * Checks the reading of time intervals such as "1 day, 02:00:00" into microseconds. Most tests
 * call TextToInterval on a whole text, with Parse turning a value or an exception into a string
 * that tables can compare. The last test builds the chain itself: the lexer feeds the parser,
 * which drives the automaton that holds the result. Writing and reading back covers values of all
 * sizes up to the largest.
 */
#include "Platform/Universe/Time/TextToInterval.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Time/IntervalAutomaton.h"
#include "Platform/Universe/Time/IntervalLexer.h"
#include "Platform/Universe/Time/IntervalParser.h"
#include "TimeTestText.h"

namespace {

const int64_t cSecond = 1000000;
const int64_t cDay = 86400 * cSecond;

// The interval in microseconds, or the name of the exception.
std::string Parse(const std::string& text) {
  try {
    return std::to_string(TextToInterval(ConstData(text.c_str())).Microseconds());
  } catch (const ParsingFailure&) {
    return "ParsingFailure";
  } catch (const StackFull&) {
    return "StackFull";
  }
}

// Clock fields may pass their usual limits or carry a fraction: 0:90:00 and 1.5:00:00 are both
// 5400 s. INT64_MAX microseconds is exactly 106751991 days, 04:00:54.775807; anything longer gives
// that same value instead of wrapping round.
TEST(TextToInterval, ReadsDaysClockTimesAndBoth) {
  struct Case {
    const char* text;
    int64_t microseconds;
  } cases[] = {
      {"1 day", cDay},
      {"2.5 days", 216000 * cSecond},
      {"1:30:00", 5400 * cSecond},
      {"1 day, 02:00:00", 93600 * cSecond},
      {"00:00:01.500", 1500000},
      {".5 days", 43200 * cSecond},
      {"1 DAY", cDay},
      {"3 Day", 3 * cDay},
      {"0 days", 0},
      {"0:0:0", 0},
      {"1.5:00:00", 5400 * cSecond},
      {"0:90:00", 5400 * cSecond},
      {"0:0:0.000001", 1},
      {"0:0:0.0000019", 1},  // truncated toward zero
      {"1 days , 0:0:1", 86401 * cSecond},
      {"\t1\nday,\r0:0:1 ", 86401 * cSecond},
      {"1. day", cDay},
      {"0.1 days", 8640 * cSecond},
      {"0.0000001 days", 8640},
      {"106751991 days", 106751991 * cDay},
      {"106751992 days", INT64_MAX},
      {"99999999999999999999999999 days", INT64_MAX},
      {"106751991 days, 04:00:54.775807", INT64_MAX},
      {"106751991 days, 04:00:54.775808", INT64_MAX},
      {"2562047788:00:54.775807", INT64_MAX},
      {"0:0:9223372036854.775806", INT64_MAX - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), std::to_string(c.microseconds)) << c.text;
}

TEST(TextToInterval, RefusesWhatIsNotAnInterval) {
  const char* failures[] = {
      "",        "hours",  "1 hours",        "2 weeks", "1 dayss",       "-1 day",        "+1 day",
      "1:30",    "1 day,", "1 day, 1",       "1 day 1", "1:00:00 1 day", "1.2.3 days",    "1 day, 1 day",
      "1 day x", "1;0:0",  "1 day ,, 0:0:0", "1::0:0",  ":1:0:0",        "-00:00:01.500",
  };
  for (const char* text : failures) EXPECT_EQ(Parse(text), "ParsingFailure") << text;
  // Five numbers with nothing between them fill the parser's stack before it can report a syntax
  // error, hence the different exception.
  EXPECT_EQ(Parse("1 2 3 4 5"), "StackFull");
}

std::string Write(TimeInterval interval) { return TextOf(interval); }

// Writer then parser gives back the same interval, for values of every magnitude up
// to the largest.
TEST(TextToInterval, ReadsBackEveryIntervalText) {
  // The generator below is a xorshift, which would stay at zero for ever if started from zero. The
  // constant seed repeats the same values on each run.
  uint64_t state = 0x2545f4914f6cdd1dULL;
  const int64_t fixed[] = {
      0,        1, 999, 1000, 1001, cSecond - 1, cSecond, cDay - 1, cDay, cDay + 1, 106751991 * cDay, INT64_MAX - 1,
      INT64_MAX};
  for (int64_t value : fixed)
    ASSERT_EQ(TextToInterval(ConstData(Write(TimeInterval(value)).c_str())).Microseconds(), value) << value;
  for (int i = 0; i < 1000000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // A random bit length first, so that small values are as common as large ones.
    unsigned bits = static_cast<unsigned>(state % 64);
    // The mask keeps the low `bits` bits, 0 to 63 of them: 3 bits give 0 to 7, and 63 bits reach
    // INT64_MAX, so the value is not negative.
    int64_t value = static_cast<int64_t>((state >> 1) & ((1ULL << bits) - 1));
    std::string text = Write(TimeInterval(value));
    int64_t back = TextToInterval(ConstData(text.c_str())).Microseconds();
    if (back != value) FAIL() << value << " written as " << text << " reads back as " << back;
  }
}

TEST(TextToInterval, GivesTheSameResultForEverySplitOfTwoChunks) {
  const std::string texts[] = {"12 days, 03:04:05.678901", "2.5 DAYS", ".5:0:0.25"};
  for (const std::string& text : texts) {
    const std::string whole = Parse(text);
    // Splits at 0 and at the full size send an empty chunk, which must change nothing.
    for (size_t split = 0; split <= text.size(); ++split) {
      IntervalAutomaton automaton;
      IntervalParser parser(automaton);
      IntervalLexer lexer(parser);
      lexer.Start();
      lexer.Receive(ConstData(text.data(), split));
      lexer.Receive(ConstData(text.data() + split, text.size() - split));
      // A number at the end of the text, like the 0.25 in ".5:0:0.25", has no character after it
      // to close it; only the end call does, so the result is read afterwards.
      lexer.ReceiveEnd();
      EXPECT_EQ(std::to_string(automaton.Result().Microseconds()), whole) << text << " split at " << split;
    }
  }
}

}  // namespace
