#include "Platform/Universe/Time/Instant.h"

#include <gtest/gtest.h>

namespace {

const Instant cNever = Instant::Never();
const Instant cLatest(INT64_MAX);
const Instant cEarliest(INT64_MIN + 1);  // the earliest real instant

// An instant moved by an interval, in its plain and its assigning forms: "never" stays
// "never", a real instant clamps to the end of the range it would pass.
TEST(Instant, MovingSaturatesAndNeverStaysNever) {
  struct Case {
    Instant at;
    int64_t interval;
    Instant plus;
    Instant minus;
  } cases[] = {
      {cNever, 1, cNever, cNever},
      {cNever, -1, cNever, cNever},
      {cNever, 0, cNever, cNever},
      {cNever, INT64_MAX, cNever, cNever},
      {cNever, INT64_MIN, cNever, cNever},
      {cLatest, 1, cLatest, Instant(INT64_MAX - 1)},
      {cLatest, INT64_MIN, Instant(-1), cLatest},
      {cEarliest, -1, cNever, Instant(INT64_MIN + 2)},
      {cEarliest, INT64_MAX, Instant(0), cNever},
      {Instant(0), INT64_MIN, cNever, cLatest},
      {Instant(-5), INT64_MAX, Instant(INT64_MAX - 5), cNever},
      {Instant(100), -30, Instant(70), Instant(130)},
  };
  for (const Case& c : cases) {
    TimeInterval interval(c.interval);
    EXPECT_EQ((c.at + interval).Microseconds(), c.plus.Microseconds()) << c.at.Microseconds() << " + " << c.interval;
    EXPECT_EQ((c.at - interval).Microseconds(), c.minus.Microseconds()) << c.at.Microseconds() << " - " << c.interval;
    Instant moved = c.at;
    moved += interval;
    EXPECT_EQ(moved.Microseconds(), c.plus.Microseconds()) << c.at.Microseconds() << " += " << c.interval;
    moved = c.at;
    moved -= interval;
    EXPECT_EQ(moved.Microseconds(), c.minus.Microseconds()) << c.at.Microseconds() << " -= " << c.interval;
  }
}

// The time from "never" to a real instant is the largest interval, and back the most
// negative one; between real instants the difference clamps.
TEST(Instant, DifferencesSaturate) {
  struct Case {
    Instant a;
    Instant b;
    int64_t difference;
  } cases[] = {
      {cNever, cNever, 0},
      {Instant(0), cNever, INT64_MAX},
      {Instant(-1), cNever, INT64_MAX},
      {cEarliest, cNever, INT64_MAX},
      {cNever, Instant(0), INT64_MIN},
      {cNever, cLatest, INT64_MIN},
      {cLatest, cEarliest, INT64_MAX},
      {cEarliest, cLatest, INT64_MIN},
      {cEarliest, Instant(1), INT64_MIN},
      {cLatest, Instant(-1), INT64_MAX},
      {Instant(5), Instant(7), -2},
  };
  for (const Case& c : cases)
    EXPECT_EQ((c.a - c.b).Microseconds(), c.difference) << c.a.Microseconds() << " - " << c.b.Microseconds();
}

}  // namespace
