/*
 * Checks when a retry timer next falls due after failures and successes, using fixed instants so
 * that the delays do not depend on the clock. Draw makes a new timer for each sample, and the
 * bounds test collects many samples to check both the limits and the spread of the random delay.
 * The remaining tests follow one timer through several marks: back-off to the maximum, marks that
 * arrive late, and changed retry times.
 */
#include "Platform/Universe/Time/RetryTimer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

TimeInterval Seconds(int64_t s) { return TimeInterval::Second() * s; }

const Instant cStart(1100000000LL * 1000000);

enum class Event { firstFailure, failureAfter, success };

// The delay one draw gives: a timer with the delays, failed or succeeded at cStart (a
// second failure comes `elapsed` later); the delay is measured from the last mark.
TimeInterval Draw(TimeInterval minFailure, TimeInterval maxFailure, TimeInterval success, Event event,
                  TimeInterval elapsed) {
  // With no earlier attempt or success given, the only history is what the marks below add.
  RetryTimer timer(minFailure, maxFailure, success, Instant::Never(), Instant::Never());
  switch (event) {
    case Event::firstFailure:
      timer.MarkFailure(cStart);
      return timer.nextTry - cStart;
    case Event::failureAfter:
      timer.MarkFailure(cStart);
      timer.MarkFailure(cStart + elapsed);
      return timer.nextTry - (cStart + elapsed);
    case Event::success:
      timer.MarkSuccess(cStart);
      return timer.nextTry - cStart;
  }
  // Each enumerator returns inside the switch; this line covers only a value outside the
  // enumeration.
  return TimeInterval::Zero();
}

// The bounds follow from the delays. A first failure waits 60 s up to 1.5 times that, 90 s. A
// repeated one waits 1.25 to 1.75 times the elapsed time, so 80 s gives 100 to 140 s, held between
// minimum and maximum: 10 s gives exactly 60 s. A success waits from 15/16 of its delay, 20250 of
// 21600 s, up to the whole. Where the maximum cuts a range, the high end stays excluded, so
// drawing from 60 to 90 s and then clamping to 80 s would fail.
TEST(RetryTimer, EveryDrawnDelayLiesWithinItsBounds) {
  struct Case {
    const char* what;
    int64_t minFailure, maxFailure, success;
    Event event;
    int64_t elapsed;
    TimeInterval low, high;  // low <= delay, delay < high (or == low when equal)
    bool highIncluded;
  } cases[] = {
      {"first failure", 60, 3600, 21600, Event::firstFailure, 0, Seconds(60), Seconds(90), false},
      {"failure 80 s later", 60, 3600, 21600, Event::failureAfter, 80, Seconds(100), Seconds(140), false},
      {"success", 60, 3600, 21600, Event::success, 0, Seconds(20250), Seconds(21600), true},
      {"first failure, range capped", 60, 80, 21600, Event::firstFailure, 0, Seconds(60), Seconds(80), false},
      {"min equals max", 60, 60, 21600, Event::firstFailure, 0, Seconds(60), Seconds(60), true},
      {"min equals max, again", 60, 60, 21600, Event::failureAfter, 60, Seconds(60), Seconds(60), true},
      {"failure at the maximum", 60, 3600, 21600, Event::failureAfter, 3600, Seconds(3600), Seconds(3600), true},
      {"failure soon after", 60, 3600, 21600, Event::failureAfter, 10, Seconds(60), Seconds(60), true},
      {"failure near the maximum", 60, 3600, 21600, Event::failureAfter, 2400, Seconds(3000), Seconds(3600), false},
  };
  // A fixed seed makes the sequence of draws repeatable.
  std::srand(12345);
  for (const Case& c : cases) {
    TimeInterval smallest = TimeInterval::Largest();
    TimeInterval largest = TimeInterval::Zero();
    for (int i = 0; i < 4000; ++i) {
      TimeInterval delay =
          Draw(Seconds(c.minFailure), Seconds(c.maxFailure), Seconds(c.success), c.event, Seconds(c.elapsed));
      smallest = std::min(smallest, delay);
      largest = std::max(largest, delay);
    }
    // A range of a single value needs equality; the strict comparisons below cannot hold when the
    // span is zero.
    if (c.low == c.high) {
      EXPECT_EQ(smallest, c.low) << c.what;
      EXPECT_EQ(largest, c.low) << c.what;
      continue;
    }
    // The success delay excludes its low end; the failure delays exclude their high end.
    if (c.highIncluded) {
      EXPECT_GT(smallest, c.low) << c.what;
      EXPECT_LE(largest, c.high) << c.what;
    } else {
      EXPECT_GE(smallest, c.low) << c.what;
      EXPECT_LT(largest, c.high) << c.what;
    }
    // Uniform over the whole range: both ends are approached.
    TimeInterval span = c.high - c.low;
    // For a span of 30 s, some draw must come within 0.6 s of each end. With 4000 uniform draws,
    // the chance of missing a fiftieth of the range is about 0.98 to the power 4000, practically
    // zero.
    EXPECT_LT(smallest - c.low, span / 50) << c.what;
    EXPECT_LT(c.high - largest, span / 50) << c.what;
  }
}

TEST(RetryTimer, SkewStaysBelowItsRangeWhateverRandReturns) {
  std::srand(99);
  for (int i = 0; i < 100000; ++i) {
    TimeInterval skew = RetryTimer::Skew(Seconds(30));
    ASSERT_GE(skew, TimeInterval::Zero());
    ASSERT_LT(skew, Seconds(30));
  }
  // No value lies below a zero range, so the result has to be zero itself.
  EXPECT_EQ(RetryTimer::Skew(TimeInterval::Zero()), TimeInterval::Zero());
}

TEST(RetryTimer, FreshTimerIsDueAtOnce) {
  RetryTimer timer(Seconds(60), Seconds(3600), Seconds(21600), Instant::Never(), Instant::Never());
  EXPECT_FALSE(timer.Failing());
  EXPECT_LE(timer.nextTry, Instant::Now());
}

TEST(RetryTimer, ConstructedFailingTimerRetriesFromTheLastAttempt) {
  // The last attempt is cStart and the last success came 100 s earlier, so the timer begins as
  // failing and draws its delay as after a first failure.
  RetryTimer timer(Seconds(60), Seconds(3600), Seconds(21600), cStart, cStart - Seconds(100));
  EXPECT_TRUE(timer.Failing());
  EXPECT_GE(timer.nextTry, cStart + Seconds(60));
  EXPECT_LT(timer.nextTry, cStart + Seconds(90));
}

TEST(RetryTimer, BacksOffUpToTheMaximumAndSuccessEndsFailing) {
  RetryTimer timer(Seconds(60), Seconds(3600), Seconds(21600), Instant::Never(), Instant::Never());
  Instant now = cStart;
  TimeInterval previous = TimeInterval::Zero();
  for (int i = 0; i < 30; ++i) {
    timer.MarkFailure(now);
    TimeInterval delay = timer.nextTry - now;
    EXPECT_GE(delay, previous) << i;
    EXPECT_LE(delay, Seconds(3600)) << i;
    previous = delay;
    // Each failure comes exactly when the retry is due, so the elapsed time equals the previous
    // delay. Growing by at least 1.25 from 60 s, the delay reaches 3600 s within about 20 rounds,
    // well inside the 30.
    now = timer.nextTry;
  }
  EXPECT_EQ(previous, Seconds(3600));
  timer.MarkSuccess(now);
  EXPECT_FALSE(timer.Failing());
  timer.MarkFailure(now + Seconds(5));
  // The success has cleared the back-off: the next delay is that of a first failure, below 90 s,
  // not 3600 s.
  EXPECT_LT(timer.nextTry - (now + Seconds(5)), Seconds(90));
}

TEST(RetryTimer, MarksFromBeforeTheLastAttemptChangeNothingButTheSuccessTime) {
  RetryTimer timer(Seconds(60), Seconds(3600), Seconds(21600), Instant::Never(), Instant::Never());
  timer.MarkFailure(cStart);
  Instant due = timer.nextTry;
  timer.MarkFailure(cStart - Seconds(1));
  EXPECT_EQ(timer.nextTry, due);
  EXPECT_EQ(timer.lastAttempt, cStart);
  timer.MarkSuccess(cStart - Seconds(1));
  EXPECT_EQ(timer.nextTry, due);
  EXPECT_EQ(timer.lastSuccess, cStart - Seconds(1));
  // The recorded success is still older than the last attempt, so it does not end the failing
  // state.
  EXPECT_TRUE(timer.Failing());
}

TEST(RetryTimer, SetRetryTimesKeepsANextTryThatStillFits) {
  RetryTimer failing(Seconds(60), Seconds(3600), Seconds(21600), Instant::Never(), Instant::Never());
  failing.MarkFailure(cStart);
  Instant due = failing.nextTry;
  failing.SetRetryTimes(Seconds(60), Seconds(3600), Seconds(21600));
  EXPECT_EQ(failing.nextTry, due);
  // The old retry was due less than 90 s after the failure, below the new minimum of 600 s, so it
  // is drawn again from 600 to 900 s.
  failing.SetRetryTimes(Seconds(600), Seconds(3600), Seconds(21600));  // now too early
  EXPECT_GE(failing.nextTry, cStart + Seconds(600));
  EXPECT_LT(failing.nextTry, cStart + Seconds(900));

  RetryTimer succeeded(Seconds(60), Seconds(3600), Seconds(21600), Instant::Never(), Instant::Never());
  succeeded.MarkSuccess(cStart);
  due = succeeded.nextTry;
  succeeded.SetRetryTimes(Seconds(60), Seconds(3600), Seconds(21600));
  EXPECT_EQ(succeeded.nextTry, due);
  succeeded.SetRetryTimes(Seconds(60), Seconds(3600), Seconds(600));  // success delay shortened
  // 15/16 of 600 s is 562.5 s, so 562 lies just under the lowest possible delay.
  EXPECT_GT(succeeded.nextTry, cStart + Seconds(562));
  EXPECT_LE(succeeded.nextTry, cStart + Seconds(600));
}

}  // namespace
