// Month and the month helpers of the proleptic Gregorian calendar.
#pragma once

#include <cstdint>

class Buffer;

enum Month : uint32_t {
  january = 1,
  february,
  march,
  april,
  may,
  june,
  july,
  august,
  september,
  october,
  november,
  december
};

// 29 for February of a leap year, else the month's common length.
uint8_t DaysIn(Month month, bool leapYear);
// Days of the year before the first of the month.
uint16_t DaysBefore(Month month, bool leapYear);
// The month holding the zero-based day of the year (below 366, or 365 in a common year).
Month MonthOf(uint16_t dayOfYear, bool leapYear);

// Appends the three-letter name ("Jan").
Buffer& operator<<(Buffer& out, Month month);
