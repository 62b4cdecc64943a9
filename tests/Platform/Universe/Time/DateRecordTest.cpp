/*
 * Checks calendar dates: conversion to and from a day count that is 0 on 1 January of year 0,
 * moves and differences in days, and the written form. Fixed cases cover the edges of months and
 * years. A longer run takes consecutive dates printed by a Python process and compares day count,
 * weekday, increment and ordering for each one.
 */
#include "Platform/Universe/Time/DateRecord.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "Platform/Universe/Basics/Buffer.h"
#include "tests/TestSupport/PeerProcess.h"
#include "TimeTestText.h"

namespace {

using peer_process::RunPython;
using peer_process::SplitLines;

TEST(DateRecord, DayNumbersOfKnownDates) {
  EXPECT_EQ((DateRecord{1, january, 0}).AbsoluteDay(), 0u);
  DateRecord epoch{1, january, 1970};
  EXPECT_EQ(epoch.AbsoluteDay(), 719528u);
  EXPECT_EQ(epoch.DayOfWeek(), thursday);
  EXPECT_TRUE((DateRecord{29, february, 2000}).Valid());
  EXPECT_FALSE((DateRecord{29, february, 1900}).Valid());
  // Year 0 counts as a leap year because it is divisible by 400, which gives it 366 days.
  EXPECT_TRUE((DateRecord{29, february, 0}).Valid());
  EXPECT_FALSE((DateRecord{0, january, 2000}).Valid());
  EXPECT_FALSE((DateRecord{31, april, 2000}).Valid());
  EXPECT_FALSE((DateRecord{1, static_cast<Month>(13), 2000}).Valid());
  EXPECT_FALSE((DateRecord{1, static_cast<Month>(0), 2000}).Valid());
}

TEST(DateRecord, YearOfInvertsDaysBefore) {
  for (uint32_t y = 1; y <= 9999; ++y) {
    ASSERT_EQ(DateRecord::YearOf(DateRecord::DaysBefore(y)), y);
    // The day before a year's first day must fall in the previous year, so both sides of each
    // boundary are tested. The loop starts at 1 because year 0 has no earlier day.
    ASSERT_EQ(DateRecord::YearOf(DateRecord::DaysBefore(y) - 1), y - 1);
  }
  EXPECT_EQ(DateRecord::YearOf(0), 0u);
}

TEST(DateRecord, MonthOfPlacesTheLeapDay) {
  // Day numbers within the year start at 0: January takes 0 to 30, so 59 is 29 February in a leap
  // year and 1 March otherwise.
  EXPECT_EQ(MonthOf(59, true), february);
  EXPECT_EQ(MonthOf(60, true), march);
  EXPECT_EQ(MonthOf(59, false), march);
  EXPECT_EQ(MonthOf(0, false), january);
  EXPECT_EQ(MonthOf(364, false), december);
  EXPECT_EQ(MonthOf(365, true), december);
}

// Every day from 1600 to 2400 against Python's proleptic Gregorian ordinals, which
// count 1 January of year 1 as day 1 (ours: 366, after the 366 days of year 0).
TEST(DateRecord, MatchesPythonOrdinalsForEveryDayOfEightCenturies) {
  std::string output = RunPython(
      "import datetime\n"
      "d = datetime.date(1600, 1, 1)\n"
      "end = datetime.date(2400, 12, 31)\n"
      "one = datetime.timedelta(days=1)\n"
      "out = []\n"
      "while d <= end:\n"
      "    out.append('%d %d %d %d %d' % (d.year, d.month, d.day, d.toordinal(), d.isoweekday() % 7))\n"
      "    d += one\n"
      "print('\\n'.join(out))\n");
  std::vector<std::string> lines = SplitLines(output);
  // The range holds 292560 days, so empty or badly truncated output stops here instead of passing
  // with few comparisons.
  ASSERT_GT(lines.size(), 290000u);
  // Starts one day before the first printed date, so the increment and difference checks hold from
  // the first line.
  DateRecord previous{31, december, 1599};
  for (const std::string& line : lines) {
    unsigned year, month, day, ordinal, weekday;
    ASSERT_EQ(std::sscanf(line.c_str(), "%u %u %u %u %u", &year, &month, &day, &ordinal, &weekday), 5);
    DateRecord date{static_cast<uint8_t>(day), static_cast<Month>(month), year};
    ASSERT_TRUE(date.Valid()) << line;
    ASSERT_EQ(date.AbsoluteDay(), ordinal + 365) << line;
    // isoweekday() % 7 turns Sunday's 7 into 0, the numbering the enumeration has to share.
    ASSERT_EQ(static_cast<unsigned>(date.DayOfWeek()), weekday) << line;
    DateRecord back;
    back.SetAbsoluteDay(ordinal + 365);
    ASSERT_EQ(back, date) << line;
    DateRecord next = previous;
    next += 1u;
    ASSERT_EQ(next, date) << line;
    ASSERT_EQ(date - previous, 1) << line;
    ASSERT_TRUE(previous < date) << line;
    previous = date;
  }
}

TEST(DateRecord, MovesBySignedDayCounts) {
  DateRecord date{1, march, 2000};
  date += static_cast<int32_t>(-1);
  EXPECT_EQ(date, (DateRecord{29, february, 2000}));
  // Subtracting a negative count moves forward: 29 February 2000 plus 366 days is 1 March 2001.
  date -= static_cast<int32_t>(-366);
  EXPECT_EQ(date, (DateRecord{1, march, 2001}));
  date -= 365u;
  EXPECT_EQ(date, (DateRecord{1, march, 2000}));
  EXPECT_EQ((DateRecord{1, january, 1970}) - (DateRecord{2, january, 1970}), -1);
}

TEST(DateRecord, WritesWeekdayDayMonthAndPaddedYear) {
  EXPECT_EQ(TextOf(DateRecord{1, january, 1970}), "Thu, 01 Jan 1970");
  EXPECT_EQ(TextOf(DateRecord{14, february, 2004}), "Sat, 14 Feb 2004");
  EXPECT_EQ(TextOf(DateRecord{1, january, 99}), "Thu, 01 Jan 0099");
  EXPECT_EQ(TextOf(DateRecord{31, december, 9999}), "Fri, 31 Dec 9999");
}

TEST(DateRecord, TextThatDoesNotFitOverflows) {
  unsigned char bytes[10];
  // The text takes 16 characters, so ten bytes cannot hold it.
  Buffer out(bytes, sizeof bytes);
  DateRecord epoch{1, january, 1970};
  EXPECT_THROW(out << epoch, DataOverflow);
}

}  // namespace
