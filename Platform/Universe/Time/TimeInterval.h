// TimeInterval: a signed duration in 64-bit microseconds. A plain value; all of its
// arithmetic is 64-bit integer arithmetic.
#pragma once

#include <cstdint>

class Buffer;

class TimeInterval {
public:
  constexpr TimeInterval() : microseconds(0) {}
  constexpr explicit TimeInterval(int64_t count) : microseconds(count) {}

  static constexpr TimeInterval Zero() { return TimeInterval(0); }
  static constexpr TimeInterval Microsecond() { return TimeInterval(1); }
  static constexpr TimeInterval Millisecond() { return TimeInterval(1000); }
  static constexpr TimeInterval Second() { return TimeInterval(1000000); }
  static constexpr TimeInterval Minute() { return TimeInterval(60000000); }
  static constexpr TimeInterval Hour() { return TimeInterval(3600000000LL); }
  static constexpr TimeInterval Day() { return TimeInterval(86400000000LL); }
  static constexpr TimeInterval Largest() { return TimeInterval(INT64_MAX); }

  constexpr int64_t Microseconds() const { return microseconds; }

  constexpr TimeInterval operator+(TimeInterval other) const { return TimeInterval(microseconds + other.microseconds); }
  constexpr TimeInterval operator-(TimeInterval other) const { return TimeInterval(microseconds - other.microseconds); }
  constexpr TimeInterval operator-() const { return TimeInterval(-microseconds); }
  constexpr TimeInterval operator*(int64_t factor) const { return TimeInterval(microseconds * factor); }
  constexpr TimeInterval operator/(int64_t divisor) const { return TimeInterval(microseconds / divisor); }
  // How many whole times the other interval fits, truncated toward zero.
  constexpr int64_t operator/(TimeInterval other) const { return microseconds / other.microseconds; }
  constexpr TimeInterval operator%(TimeInterval other) const { return TimeInterval(microseconds % other.microseconds); }

  TimeInterval& operator+=(TimeInterval other) { microseconds += other.microseconds; return *this; }
  TimeInterval& operator-=(TimeInterval other) { microseconds -= other.microseconds; return *this; }
  TimeInterval& operator*=(int64_t factor) { microseconds *= factor; return *this; }
  TimeInterval& operator/=(int64_t divisor) { microseconds /= divisor; return *this; }

  constexpr bool operator==(TimeInterval other) const { return microseconds == other.microseconds; }
  constexpr bool operator!=(TimeInterval other) const { return microseconds != other.microseconds; }
  constexpr bool operator<(TimeInterval other) const { return microseconds < other.microseconds; }
  constexpr bool operator<=(TimeInterval other) const { return microseconds <= other.microseconds; }
  constexpr bool operator>(TimeInterval other) const { return microseconds > other.microseconds; }
  constexpr bool operator>=(TimeInterval other) const { return microseconds >= other.microseconds; }

private:
  int64_t microseconds;
};

constexpr TimeInterval operator*(int64_t factor, TimeInterval interval) { return interval * factor; }

// Writes "2 days, 03:00:00", "00:00:01.500", "-1 day, 02:00:00". Throws DataOverflow
// when the buffer runs out; what was written stays.
Buffer& operator<<(Buffer& out, TimeInterval interval);
