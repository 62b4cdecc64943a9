#include "Platform/Universe/Time/Month.h"

#include "Platform/Universe/Time/TextWriting.h"

namespace {

const uint8_t cDaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const uint16_t cDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
const char* const cMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// No caller produces a month outside 1-12; such a value reads as a month of no days
// rather than outside the tables.
bool Known(Month month) { return month >= january && month <= december; }

}  // namespace

uint8_t DaysIn(Month month, bool leapYear) {
  if (!Known(month)) return 0;
  if (month == february && leapYear) return 29;
  return cDaysPerMonth[month - 1];
}

uint16_t DaysBefore(Month month, bool leapYear) {
  if (!Known(month)) return 0;
  return cDaysBefore[month - 1] + ((leapYear && month > february) ? 1 : 0);
}

Month MonthOf(uint16_t dayOfYear, bool leapYear) {
  // Day 59 of a leap year is 29 February, day 60 is 1 March.
  if (leapYear && dayOfYear >= 59) --dayOfYear;
  for (uint32_t m = 1; m < 12; ++m) {
    if (cDaysBefore[m] > dayOfYear) return static_cast<Month>(m);
  }
  return december;
}

Buffer& operator<<(Buffer& out, Month month) {
  PutText(out, Known(month) ? cMonthNames[month - 1] : "???");
  return out;
}
