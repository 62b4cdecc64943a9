#include "Platform/Universe/Time/Stopwatch.h"

#include <gtest/gtest.h>
#include <time.h>

#include "Platform/Universe/Time/TimeMark.h"

namespace {

void SleepMilliseconds(long ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

TEST(TimeMark, CountsFromTheFirstUseAndNeverGoesBack) {
  TimeMark first = TimeMark::Now();
  EXPECT_GE(first.Microseconds(), 0);
  TimeMark previous = first;
  for (int i = 0; i < 100000; ++i) {
    TimeMark now = TimeMark::Now();
    ASSERT_GE(now, previous);
    previous = now;
  }
  SleepMilliseconds(20);
  EXPECT_GE((TimeMark::Now() - first).Microseconds(), 20000);
}

// The marks taken around each run bound the runs from above exactly, whatever the load:
// a stopwatch that counted its stopped time would exceed them by the 150 ms stop.
TEST(Stopwatch, AccumulatesOnlyTheRunningTime) {
  Stopwatch watch;
  EXPECT_EQ(watch.ElapsedTime(), TimeInterval::Zero());
  EXPECT_FALSE(watch.Running());
  TimeMark beforeFirst = TimeMark::Now();
  watch.Start();
  EXPECT_TRUE(watch.Running());
  SleepMilliseconds(200);
  watch.Stop();
  EXPECT_FALSE(watch.Running());
  TimeMark afterFirst = TimeMark::Now();
  TimeInterval first = watch.ElapsedTime();
  EXPECT_GE(first.Microseconds(), 200000);
  EXPECT_LE(first.Microseconds(), (afterFirst - beforeFirst).Microseconds());
  SleepMilliseconds(150);  // stopped: not counted
  EXPECT_EQ(watch.ElapsedTime(), first);
  TimeMark beforeSecond = TimeMark::Now();
  watch.Start();
  SleepMilliseconds(100);
  TimeInterval both = watch.ElapsedTime();  // read while running
  TimeMark afterSecond = TimeMark::Now();
  EXPECT_GE(both.Microseconds(), 300000);
  EXPECT_LE(both.Microseconds(), ((afterFirst - beforeFirst) + (afterSecond - beforeSecond)).Microseconds());
  watch.Reset();
  EXPECT_EQ(watch.ElapsedTime(), TimeInterval::Zero());
  EXPECT_FALSE(watch.Running());
}

}  // namespace
