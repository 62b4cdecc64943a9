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

TEST(Stopwatch, AccumulatesOnlyTheRunningTime) {
  Stopwatch watch;
  EXPECT_EQ(watch.ElapsedTime(), TimeInterval::Zero());
  watch.Start();
  SleepMilliseconds(200);
  watch.Stop();
  TimeInterval first = watch.ElapsedTime();
  EXPECT_GE(first.Microseconds(), 200000);
  SleepMilliseconds(150);  // stopped: not counted
  EXPECT_EQ(watch.ElapsedTime(), first);
  watch.Start();
  SleepMilliseconds(100);
  TimeInterval both = watch.ElapsedTime();  // read while running
  EXPECT_GE(both.Microseconds(), 300000);
  EXPECT_LT(both.Microseconds(), 440000);
  watch.Reset();
  EXPECT_EQ(watch.ElapsedTime(), TimeInterval::Zero());
}

}  // namespace
