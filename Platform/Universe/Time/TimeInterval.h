// TimeInterval: a signed duration in 64-bit microseconds. A plain value; all of its
// arithmetic is 64-bit integer arithmetic that saturates: a result beyond the range
// becomes its nearer end instead of overflowing.
#pragma once

#include <cstdint>

class Buffer;

// The saturating 64-bit steps that TimeInterval and Instant share. Each compares before
// it computes, so no step overflows.
namespace TimeArithmetic {
constexpr int64_t Add(int64_t a, int64_t b) {
  if (b > 0) return a > INT64_MAX - b ? INT64_MAX : a + b;
  return a < INT64_MIN - b ? INT64_MIN : a + b;
}
constexpr int64_t Subtract(int64_t a, int64_t b) {
  if (b > 0) return a < INT64_MIN + b ? INT64_MIN : a - b;
  return a > INT64_MAX + b ? INT64_MAX : a - b;
}
constexpr int64_t Multiply(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return 0;
  if ((a < 0) == (b < 0)) return (a > 0 ? a > INT64_MAX / b : a < INT64_MAX / b) ? INT64_MAX : a * b;
  return (a > 0 ? b < INT64_MIN / a : a < INT64_MIN / b) ? INT64_MIN : a * b;
}
// Only the most negative value divided by -1 goes beyond the range; a divisor of 0
// stays the caller's error.
constexpr int64_t Divide(int64_t a, int64_t b) { return a == INT64_MIN && b == -1 ? INT64_MAX : a / b; }
constexpr int64_t Remainder(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }
}  // namespace TimeArithmetic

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

  constexpr TimeInterval operator+(TimeInterval other) const {
    return TimeInterval(TimeArithmetic::Add(microseconds, other.microseconds));
  }
  constexpr TimeInterval operator-(TimeInterval other) const {
    return TimeInterval(TimeArithmetic::Subtract(microseconds, other.microseconds));
  }
  constexpr TimeInterval operator-() const { return TimeInterval(TimeArithmetic::Subtract(0, microseconds)); }
  constexpr TimeInterval operator*(int64_t factor) const {
    return TimeInterval(TimeArithmetic::Multiply(microseconds, factor));
  }
  constexpr TimeInterval operator/(int64_t divisor) const {
    return TimeInterval(TimeArithmetic::Divide(microseconds, divisor));
  }
  // How many whole times the other interval fits, truncated toward zero.
  constexpr int64_t operator/(TimeInterval other) const {
    return TimeArithmetic::Divide(microseconds, other.microseconds);
  }
  constexpr TimeInterval operator%(TimeInterval other) const {
    return TimeInterval(TimeArithmetic::Remainder(microseconds, other.microseconds));
  }

  TimeInterval& operator+=(TimeInterval other) { return *this = *this + other; }
  TimeInterval& operator-=(TimeInterval other) { return *this = *this - other; }
  TimeInterval& operator*=(int64_t factor) { return *this = *this * factor; }
  TimeInterval& operator/=(int64_t divisor) { return *this = *this / divisor; }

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
