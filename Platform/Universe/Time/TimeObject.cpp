/*
 * Does calendar arithmetic on a local date, time of day and zone. Shifts go through operator+=,
 * which splits seconds into days and a second of the day. A zone change is such a shift by the
 * difference of the offsets, and comparing or subtracting first brings a copy of the other operand
 * into this object's zone.
 */
#include "Platform/Universe/Time/TimeObject.h"

#include "Platform/Universe/Time/TextWriting.h"

TimeObject::TimeObject(const DateRecord& date, const TimeOfDay& time, TimeZone zone)
    : date(date), time(time), zone(zone) {}

TimeObject::TimeObject(Instant instant, TimeZone zone) {
  // Division truncates toward zero: an instant just before 1970 still shows 1970.
  *this += instant.Microseconds() / 1000000;
  SetTimeZone(zone);
}

bool TimeObject::Valid() const { return date.Valid() && time.Valid(); }

// The instant stays the same: 23:30 at offset 0 becomes 00:30 on the next day at offset 3600.
void TimeObject::SetTimeZone(TimeZone newZone) {
  *this += static_cast<int64_t>(newZone.offset) - zone.offset;
  zone = newZone;
}

TimeObject& TimeObject::operator+=(int64_t seconds) {
  int64_t days = seconds / cSecondsPerDay;
  int64_t rest = seconds % cSecondsPerDay;
  // Makes rest non-negative: -1 second becomes -1 day and 86399 seconds. Added to 00:00:10 this
  // gives 86409, and the carry below turns it into the same day at second 9.
  if (rest < 0) {
    days -= 1;
    rest += cSecondsPerDay;
  }
  // The day is carried before the date moves: moving it first and carrying after could
  // take 1 January of year 0 through the day before it, where no date exists.
  int64_t secondOfDay = time.SecondOfDay() + rest;
  if (secondOfDay >= cSecondsPerDay) {
    days += 1;
    secondOfDay -= cSecondsPerDay;
  }
  // A negative day count wraps in the unsigned cast, and the unsigned addition wraps back, so the
  // date moves backwards.
  date.SetAbsoluteDay(date.AbsoluteDay() + static_cast<uint32_t>(days));
  time.SetSecondOfDay(static_cast<uint32_t>(secondOfDay));
  return *this;
}

TimeObject TimeObject::operator+(int64_t seconds) const {
  TimeObject moved(*this);
  moved += seconds;
  return moved;
}

TimeObject TimeObject::operator-(int64_t seconds) const {
  TimeObject moved(*this);
  moved += -seconds;
  return moved;
}

int64_t TimeObject::operator-(const TimeObject& other) const {
  TimeObject seen(other);
  seen.SetTimeZone(zone);
  // The time difference may be negative: 00:00:05 minus 23:59:55 of the day before is 86400 -
  // 86390 = 10 seconds.
  return static_cast<int64_t>(date - seen.date) * cSecondsPerDay + (time - seen.time);
}

// Equal means the same instant, not the same fields: 12:00 +0000 equals 13:00 +0100.
bool TimeObject::operator==(const TimeObject& other) const {
  TimeObject seen(other);
  seen.SetTimeZone(zone);
  return date == seen.date && time == seen.time;
}

bool TimeObject::operator<(const TimeObject& other) const {
  TimeObject seen(other);
  seen.SetTimeZone(zone);
  if (date != seen.date) return date < seen.date;
  return time < seen.time;
}

Buffer& operator<<(Buffer& out, const TimeObject& time) {
  out << time.date;
  PutText(out, " ");
  out << time.time;
  PutText(out, " ");
  out << time.zone;
  return out;
}
