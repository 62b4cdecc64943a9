#include "Platform/Universe/Time/TimeInterval.h"

#include <gtest/gtest.h>

#include "Platform/Universe/Basics/Buffer.h"
#include "TimeTestText.h"

namespace {

TEST(TimeInterval, WritesDaysThenClockTimeThenFraction) {
  const int64_t second = 1000000;
  const int64_t day = 86400 * second;
  struct Case {
    int64_t microseconds;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},
      {90 * second, "00:01:30"},
      {day, "1 day"},
      {2 * day + 3 * 3600 * second, "2 days, 03:00:00"},
      {-26 * 3600 * second, "-1 day, 02:00:00"},
      {-1500000, "-00:00:01.500"},
      {1, "00:00:00.000001"},
      {1000, "00:00:00.001"},
      {day - 1, "23:59:59.999999"},
      {day + 1, "1 day, 00:00:00.000001"},
      {-day, "-1 day"},
      {INT64_MAX, "106751991 days, 04:00:54.775807"},
      {INT64_MIN, "-106751991 days, 04:00:54.775808"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextOf(TimeInterval(c.microseconds)), c.text) << c.microseconds;
}

TEST(TimeInterval, TextThatDoesNotFitOverflows) {
  unsigned char bytes[5];
  Buffer out(bytes, sizeof bytes);
  EXPECT_THROW(out << TimeInterval::Day() * 2, DataOverflow);
}

TEST(TimeInterval, ArithmeticIsIntegerMicroseconds) {
  TimeInterval t = TimeInterval::Hour() * 3 + TimeInterval::Minute() - TimeInterval::Second();
  EXPECT_EQ(t.Microseconds(), 10859000000LL);
  EXPECT_EQ(t / TimeInterval::Minute(), 180);
  EXPECT_EQ((t / 7).Microseconds(), 10859000000LL / 7);
  EXPECT_EQ((-t).Microseconds(), -10859000000LL);
  EXPECT_EQ(TimeInterval(-7) / TimeInterval(2), -3);  // truncated toward zero
  EXPECT_TRUE(TimeInterval::Zero() < TimeInterval::Microsecond());
}

}  // namespace
