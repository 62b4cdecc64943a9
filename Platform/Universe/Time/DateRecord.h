// DateRecord: a date of the proleptic Gregorian calendar (year 0 exists and is a leap
// year). All arithmetic goes through the absolute day number, which counts days from
// 1 January of year 0. Operations assume a valid date; callers that take dates from
// outside check Valid() first.
#pragma once

#include <cstdint>

#include "Platform/Universe/Time/DayOfWeek.h"
#include "Platform/Universe/Time/Month.h"

class Buffer;
struct TimeZone;

struct DateRecord {
  // The absolute day number of 1 January 1970.
  static constexpr uint32_t cEpochDay = 719528;

  uint8_t day = 1;
  Month month = january;
  uint32_t year = 1970;

  static bool IsLeapYear(uint32_t year);
  static uint32_t DaysIn(uint32_t year);
  // The absolute day number of 1 January of the year.
  static uint32_t DaysBefore(uint32_t year);
  // The year holding the absolute day number.
  static uint32_t YearOf(uint32_t dayNumber);
  static DateRecord Today(TimeZone zone);

  bool Valid() const;
  // Zero-based.
  uint16_t DayOfYear() const;
  void SetDayOfYear(uint16_t dayOfYear);
  uint32_t AbsoluteDay() const;
  void SetAbsoluteDay(uint32_t dayNumber);
  ::DayOfWeek DayOfWeek() const;

  DateRecord& operator+=(uint32_t days);
  DateRecord& operator+=(int32_t days);
  DateRecord& operator-=(uint32_t days);
  DateRecord& operator-=(int32_t days);
  // Difference of the absolute day numbers.
  int32_t operator-(const DateRecord& other) const;

  bool operator==(const DateRecord& other) const;
  bool operator!=(const DateRecord& other) const { return !(*this == other); }
  bool operator<(const DateRecord& other) const;
};

// Appends "Thu, 01 Jan 1970": weekday, day of two digits, month, year of four or more.
Buffer& operator<<(Buffer& out, const DateRecord& date);
