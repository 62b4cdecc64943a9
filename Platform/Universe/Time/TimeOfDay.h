// TimeOfDay: hour, minute and second of a day. Operations assume a valid value and
// stay inside the day; TimeObject carries into the date.
#pragma once

#include <cstdint>

class Buffer;

struct TimeOfDay {
  static constexpr uint32_t cSecondsPerDay = 86400;

  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;

  bool Valid() const;
  uint32_t SecondOfDay() const;
  // The caller guarantees secondOfDay < 86,400.
  void SetSecondOfDay(uint32_t secondOfDay);

  TimeOfDay& operator+=(uint32_t seconds);
  TimeOfDay& operator+=(int32_t seconds);
  TimeOfDay& operator-=(uint32_t seconds);
  TimeOfDay& operator-=(int32_t seconds);
  // Difference of the seconds of the day.
  int32_t operator-(const TimeOfDay& other) const;

  bool operator==(const TimeOfDay& other) const;
  bool operator!=(const TimeOfDay& other) const { return !(*this == other); }
  bool operator<(const TimeOfDay& other) const;
};

// Appends "09:05:00".
Buffer& operator<<(Buffer& out, const TimeOfDay& time);
