/*
 * Computes when to try again after a success or a failure, with random skew so that timers with
 * equal settings spread out. The constructor, MarkSuccess, MarkFailure and SetRetryTimes set
 * nextTry from the last attempt or success plus one of three delays. Reports older than the last
 * attempt leave nextTry alone.
 */
#include "Platform/Universe/Time/RetryTimer.h"

#include <cstdlib>

namespace {

// Skew draws from the process-wide rand() (which other parts reseed) in this range.
constexpr int32_t cRandomRange = 32768;

}  // namespace

RetryTimer::RetryTimer(TimeInterval minAfterFailure, TimeInterval maxAfterFailure, TimeInterval maxAfterSuccess,
                       Instant lastAttempt, Instant lastSuccess)
    : minAfterFailure(minAfterFailure),
      maxAfterFailure(maxAfterFailure),
      maxAfterSuccess(maxAfterSuccess),
      lastAttempt(lastAttempt),
      lastSuccess(lastSuccess) {
  // If the instant used is "never", the sum stays "never", which is earlier than every real
  // instant.
  nextTry = Failing() ? lastAttempt + DelayAfterFirstFailure() : lastSuccess + DelayAfterSuccess();
}

void RetryTimer::MarkSuccess(Instant now) {
  // A late report may still advance lastSuccess, even when a newer attempt keeps nextTry as it is.
  if (now > lastSuccess) lastSuccess = now;
  if (now >= lastAttempt) {
    nextTry = lastSuccess + DelayAfterSuccess();
    lastAttempt = now;
  }
}

void RetryTimer::MarkFailure(Instant now) {
  if (now < lastAttempt) return;
  // Must come before lastAttempt changes, because the delay grows from the time since the previous
  // attempt.
  TimeInterval delay = Failing() ? DelayAfterSubsequentFailure(now - lastAttempt) : DelayAfterFirstFailure();
  nextTry = now + delay;
  lastAttempt = now;
}

void RetryTimer::SetRetryTimes(TimeInterval newMinAfterFailure, TimeInterval newMaxAfterFailure,
                               TimeInterval newMaxAfterSuccess) {
  minAfterFailure = newMinAfterFailure;
  maxAfterFailure = newMaxAfterFailure;
  maxAfterSuccess = newMaxAfterSuccess;
  // A nextTry that already fits the new limits is kept, so changing the settings does not restart
  // the wait.
  if (Failing()) {
    if (nextTry < lastAttempt + minAfterFailure || nextTry > lastAttempt + maxAfterFailure)
      nextTry = lastAttempt + DelayAfterFirstFailure();
  } else if (nextTry > lastSuccess + maxAfterSuccess) {
    nextTry = lastSuccess + DelayAfterSuccess();
  }
}

TimeInterval RetryTimer::Skew(TimeInterval between) {
  // glibc's rand() reaches 2^31-1; keep the low 15 bits so the fraction stays below 1.
  int32_t r = std::rand() & (cRandomRange - 1);
  // The fraction is at most 32767/32768, so even the largest interval stays below 2^63 and the
  // cast cannot overflow.
  return TimeInterval(
      static_cast<int64_t>(static_cast<double>(r) / cRandomRange * static_cast<double>(between.Microseconds())));
}

// With a maximum of 16 minutes the delay is above 15 and at most 16.
TimeInterval RetryTimer::DelayAfterSuccess() const { return maxAfterSuccess - Skew(maxAfterSuccess / 16); }

TimeInterval RetryTimer::DelayAfterFirstFailure() const {
  // min + min / 2 is min × 1.5 without overflow; the comparison comes out the same.
  TimeInterval range = (minAfterFailure + minAfterFailure / 2 <= maxAfterFailure) ? minAfterFailure / 2
                                                                                  : maxAfterFailure - minAfterFailure;
  return minAfterFailure + Skew(range);
}

// Waits 1.25 to 1.75 times the elapsed time, within the limits. After 8 minutes that is 10 to 14;
// a minimum of 12 makes it 12 to 14. After 100 minutes with a maximum of 60, both ends become 60
// and no skew remains.
TimeInterval RetryTimer::DelayAfterSubsequentFailure(TimeInterval elapsed) const {
  TimeInterval low = elapsed + elapsed / 4;
  TimeInterval high = low + elapsed / 2;
  if (low < minAfterFailure) {
    low = minAfterFailure;
    if (high < minAfterFailure) high = minAfterFailure;
  }
  if (high > maxAfterFailure) high = maxAfterFailure;
  if (low > maxAfterFailure) low = maxAfterFailure;
  return low + Skew(high - low);
}
