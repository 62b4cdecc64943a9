// Instant: a point on the calendar time line, in microseconds since 1970-01-01
// 00:00:00 UTC. The smallest 64-bit value means "never", earlier than every real
// instant. A plain value. Its arithmetic saturates: "never" moved by any interval stays
// "never", a real instant moved beyond the range clamps to its nearer end (below, that
// is "never"), and the time from "never" to a real instant is the largest interval.
#pragma once

#include <cstdint>

#include "Platform/Universe/Time/TimeInterval.h"

class TimeObject;

class Instant {
public:
  constexpr Instant() : microseconds(0) {}
  constexpr explicit Instant(int64_t sinceEpoch) : microseconds(sinceEpoch) {}
  // The instant that the date, time of day and zone name.
  explicit Instant(const TimeObject& time);

  static constexpr Instant Never() { return Instant(INT64_MIN); }
  // The current UTC time in whole seconds.
  static Instant Now();

  constexpr int64_t Microseconds() const { return microseconds; }

  // "never" - "never" is zero; a real instant - "never" is the largest interval and
  // "never" - a real instant the most negative one.
  constexpr TimeInterval operator-(Instant other) const {
    if (*this == Never() || other == Never())
      return TimeInterval(*this == other ? 0 : *this == Never() ? INT64_MIN : INT64_MAX);
    return TimeInterval(TimeArithmetic::Subtract(microseconds, other.microseconds));
  }
  constexpr Instant operator+(TimeInterval interval) const {
    return *this == Never() ? Never() : Instant(TimeArithmetic::Add(microseconds, interval.Microseconds()));
  }
  constexpr Instant operator-(TimeInterval interval) const {
    return *this == Never() ? Never() : Instant(TimeArithmetic::Subtract(microseconds, interval.Microseconds()));
  }
  Instant& operator+=(TimeInterval interval) { return *this = *this + interval; }
  Instant& operator-=(TimeInterval interval) { return *this = *this - interval; }

  constexpr bool operator==(Instant other) const { return microseconds == other.microseconds; }
  constexpr bool operator!=(Instant other) const { return microseconds != other.microseconds; }
  constexpr bool operator<(Instant other) const { return microseconds < other.microseconds; }
  constexpr bool operator<=(Instant other) const { return microseconds <= other.microseconds; }
  constexpr bool operator>(Instant other) const { return microseconds > other.microseconds; }
  constexpr bool operator>=(Instant other) const { return microseconds >= other.microseconds; }

private:
  int64_t microseconds;
};
