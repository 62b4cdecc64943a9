// TimeMark: a point on the process's monotonic clock, in microseconds counted from the
// first call of TimeMark::Now() in the process. Marks subtract to a TimeInterval and
// never relate to calendar time. A plain value.
#pragma once

#include <cstdint>

#include "Platform/Universe/Time/TimeInterval.h"

class TimeMark {
public:
  constexpr TimeMark() : microseconds(0) {}
  constexpr explicit TimeMark(int64_t sinceFirstUse) : microseconds(sinceFirstUse) {}

  // Reads CLOCK_MONOTONIC, so changes of the calendar clock do not move it and it
  // never wraps.
  static TimeMark Now();

  constexpr int64_t Microseconds() const { return microseconds; }

  constexpr TimeInterval operator-(TimeMark other) const { return TimeInterval(microseconds - other.microseconds); }
  constexpr TimeMark operator+(TimeInterval interval) const { return TimeMark(microseconds + interval.Microseconds()); }

  constexpr bool operator==(TimeMark other) const { return microseconds == other.microseconds; }
  constexpr bool operator!=(TimeMark other) const { return microseconds != other.microseconds; }
  constexpr bool operator<(TimeMark other) const { return microseconds < other.microseconds; }
  constexpr bool operator<=(TimeMark other) const { return microseconds <= other.microseconds; }
  constexpr bool operator>(TimeMark other) const { return microseconds > other.microseconds; }
  constexpr bool operator>=(TimeMark other) const { return microseconds >= other.microseconds; }

private:
  int64_t microseconds;
};
