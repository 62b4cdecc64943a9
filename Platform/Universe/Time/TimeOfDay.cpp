/*
 * The arithmetic operators turn the fields into one number, the second of the day, work on that
 * and split the result back into hour, minute and second. Nothing is reduced modulo a day, so the
 * caller must keep each result between 0 and 86,399. Comparison and output use the fields
 * directly.
 */
#include "Platform/Universe/Time/TimeOfDay.h"

#include "Platform/Universe/Time/TextWriting.h"

bool TimeOfDay::Valid() const { return hour < 24 && minute < 60 && second < 60; }

uint32_t TimeOfDay::SecondOfDay() const { return (hour * 60u + minute) * 60u + second; }

void TimeOfDay::SetSecondOfDay(uint32_t secondOfDay) {
  // 63,128 splits into 17, 1,052 % 60 = 32 and 8. The hour has no modulo, so 86,400 would give
  // hour 24.
  hour = static_cast<uint8_t>(secondOfDay / 3600);
  minute = static_cast<uint8_t>((secondOfDay / 60) % 60);
  second = static_cast<uint8_t>(secondOfDay % 60);
}

TimeOfDay& TimeOfDay::operator+=(uint32_t seconds) {
  SetSecondOfDay(SecondOfDay() + seconds);
  return *this;
}

TimeOfDay& TimeOfDay::operator+=(int32_t seconds) {
  // A negative count works through unsigned wraparound: 3,600 plus -60 wraps to 3,540, which is
  // 00:59:00.
  SetSecondOfDay(SecondOfDay() + static_cast<uint32_t>(seconds));
  return *this;
}

TimeOfDay& TimeOfDay::operator-=(uint32_t seconds) {
  SetSecondOfDay(SecondOfDay() - seconds);
  return *this;
}

TimeOfDay& TimeOfDay::operator-=(int32_t seconds) {
  SetSecondOfDay(SecondOfDay() - static_cast<uint32_t>(seconds));
  return *this;
}

int32_t TimeOfDay::operator-(const TimeOfDay& other) const {
  return static_cast<int32_t>(SecondOfDay()) - static_cast<int32_t>(other.SecondOfDay());
}

bool TimeOfDay::operator==(const TimeOfDay& other) const {
  return hour == other.hour && minute == other.minute && second == other.second;
}

bool TimeOfDay::operator<(const TimeOfDay& other) const {
  if (hour != other.hour) return hour < other.hour;
  if (minute != other.minute) return minute < other.minute;
  return second < other.second;
}

Buffer& operator<<(Buffer& out, const TimeOfDay& time) {
  PutDecimal(out, time.hour, 2);
  PutText(out, ":");
  PutDecimal(out, time.minute, 2);
  PutText(out, ":");
  PutDecimal(out, time.second, 2);
  return out;
}
