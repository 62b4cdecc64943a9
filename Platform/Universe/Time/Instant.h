// Instant: a point on the calendar time line, in microseconds since 1970-01-01
// 00:00:00 UTC. The smallest 64-bit value means "never", earlier than every real
// instant. A plain value.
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

  constexpr TimeInterval operator-(Instant other) const { return TimeInterval(microseconds - other.microseconds); }
  constexpr Instant operator+(TimeInterval interval) const { return Instant(microseconds + interval.Microseconds()); }
  constexpr Instant operator-(TimeInterval interval) const { return Instant(microseconds - interval.Microseconds()); }
  Instant& operator+=(TimeInterval interval) { microseconds += interval.Microseconds(); return *this; }
  Instant& operator-=(TimeInterval interval) { microseconds -= interval.Microseconds(); return *this; }

  constexpr bool operator==(Instant other) const { return microseconds == other.microseconds; }
  constexpr bool operator!=(Instant other) const { return microseconds != other.microseconds; }
  constexpr bool operator<(Instant other) const { return microseconds < other.microseconds; }
  constexpr bool operator<=(Instant other) const { return microseconds <= other.microseconds; }
  constexpr bool operator>(Instant other) const { return microseconds > other.microseconds; }
  constexpr bool operator>=(Instant other) const { return microseconds >= other.microseconds; }

private:
  int64_t microseconds;
};
