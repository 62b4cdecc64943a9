// RetryTimer: when an operation that talks to the server should next be tried. After a
// success the next try lies about one success delay later; after failures it backs off
// from the minimum delay by 1.25 to 1.75 times the time since the previous attempt, up
// to the maximum. Every delay has a random part so that agents that failed together do
// not retry together. Owned by one user on one thread; it takes no locks.
#pragma once

#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TimeInterval.h"

class RetryTimer {
public:
  // Pass Instant::Never() for both instants to start fresh: the first try is due at once.
  RetryTimer(TimeInterval minAfterFailure, TimeInterval maxAfterFailure, TimeInterval maxAfterSuccess,
             Instant lastAttempt, Instant lastSuccess);

  void MarkSuccess(Instant now);
  // Ignored when now is earlier than the last attempt (the clock went back).
  void MarkFailure(Instant now);
  // Keeps the next try when it still fits the new delays.
  void SetRetryTimes(TimeInterval minAfterFailure, TimeInterval maxAfterFailure, TimeInterval maxAfterSuccess);

  // A uniformly random part of between: 0 <= result < between for a positive between.
  static TimeInterval Skew(TimeInterval between);

  TimeInterval DelayAfterSuccess() const;
  TimeInterval DelayAfterFirstFailure() const;
  TimeInterval DelayAfterSubsequentFailure(TimeInterval elapsed) const;

  bool Failing() const { return lastAttempt > lastSuccess; }

  TimeInterval minAfterFailure;
  TimeInterval maxAfterFailure;
  TimeInterval maxAfterSuccess;
  Instant lastAttempt;
  Instant lastSuccess;
  // Owners read it and try when the current instant has reached it.
  Instant nextTry;
};
