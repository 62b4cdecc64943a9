/*
 * Converts between calendar dates and absolute day numbers and does date arithmetic on the latter.
 * AbsoluteDay adds the days before the year to the day within it; SetAbsoluteDay undoes this
 * through YearOf and SetDayOfYear. The += and -= operators make that round trip, so month ends and
 * leap days need no code of their own.
 */
#include "Platform/Universe/Time/DateRecord.h"

#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TextWriting.h"
#include "Platform/Universe/Time/TimeObject.h"
#include "Platform/Universe/Time/TimeZone.h"

bool DateRecord::IsLeapYear(uint32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

uint32_t DateRecord::DaysIn(uint32_t year) { return IsLeapYear(year) ? 366 : 365; }

// For 1970: 719050 + 492 - 19 + 4 + 1 = 719528, which is cEpochDay. Year 0 returns early because
// year - 1 would wrap.
uint32_t DateRecord::DaysBefore(uint32_t year) {
  if (year == 0) return 0;
  // The final 1 is the leap day of year 0.
  return year * 365 + (year - 1) / 4 - (year - 1) / 100 + (year - 1) / 400 + 1;
}

uint32_t DateRecord::YearOf(uint32_t dayNumber) {
  // Removes the leap days (one per 4 years, less one per century, plus one per 400
  // years) so that what is left divides evenly into 365-day years.
  uint32_t n = dayNumber == 0 ? 0 : dayNumber - 1;
  // Each step works on the result of the one before, so their order matters. Day 719528 starts as
  // 719527, then becomes 719523, 719542 and 719050, and 719050 / 365 = 1970.
  n = n - n / 146097;
  n = n + n / 36524;
  return (n - n / 1461) / 365;
}

DateRecord DateRecord::Today(TimeZone zone) { return TimeObject(Instant::Now(), zone).date; }

bool DateRecord::Valid() const {
  // The :: is needed because the member DaysIn, which takes a year, hides the month helper.
  return month >= january && month <= december && day >= 1 && day <= ::DaysIn(month, IsLeapYear(year));
}

uint16_t DateRecord::DayOfYear() const {
  return static_cast<uint16_t>(day + ::DaysBefore(month, IsLeapYear(year)) - 1);
}

void DateRecord::SetDayOfYear(uint16_t dayOfYear) {
  bool leap = IsLeapYear(year);
  month = MonthOf(dayOfYear, leap);
  // Day 59 of a leap year falls in February: 59 - 31 + 1 = 29.
  day = static_cast<uint8_t>(dayOfYear - ::DaysBefore(month, leap) + 1);
}

uint32_t DateRecord::AbsoluteDay() const { return DaysBefore(year) + DayOfYear(); }

void DateRecord::SetAbsoluteDay(uint32_t dayNumber) {
  // The year must be set first, since SetDayOfYear reads it to decide on the leap day.
  year = YearOf(dayNumber);
  SetDayOfYear(static_cast<uint16_t>(dayNumber - DaysBefore(year)));
}

::DayOfWeek DateRecord::DayOfWeek() const { return static_cast<::DayOfWeek>((AbsoluteDay() + 6) % 7); }

DateRecord& DateRecord::operator+=(uint32_t days) {
  SetAbsoluteDay(AbsoluteDay() + days);
  return *this;
}

DateRecord& DateRecord::operator+=(int32_t days) {
  // Unsigned wrap-around moves the day number back for a negative count.
  SetAbsoluteDay(AbsoluteDay() + static_cast<uint32_t>(days));
  return *this;
}

DateRecord& DateRecord::operator-=(uint32_t days) {
  SetAbsoluteDay(AbsoluteDay() - days);
  return *this;
}

DateRecord& DateRecord::operator-=(int32_t days) {
  SetAbsoluteDay(AbsoluteDay() - static_cast<uint32_t>(days));
  return *this;
}

int32_t DateRecord::operator-(const DateRecord& other) const {
  // Widened to 64 bits so that an earlier date minus a later one comes out negative.
  return static_cast<int32_t>(static_cast<int64_t>(AbsoluteDay()) - other.AbsoluteDay());
}

bool DateRecord::operator==(const DateRecord& other) const {
  return day == other.day && month == other.month && year == other.year;
}

bool DateRecord::operator<(const DateRecord& other) const {
  if (year != other.year) return year < other.year;
  if (month != other.month) return month < other.month;
  return day < other.day;
}

Buffer& operator<<(Buffer& out, const DateRecord& date) {
  out << date.DayOfWeek();
  PutText(out, ", ");
  PutDecimal(out, date.day, 2);
  PutText(out, " ");
  out << date.month;
  PutText(out, " ");
  PutDecimal(out, date.year, 4);
  return out;
}
