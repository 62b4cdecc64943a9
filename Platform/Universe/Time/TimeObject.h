// TimeObject: one instant seen as the date and time of day in a zone. A plain value.
// Its text is the RFC 822 date-time with a numeric zone and a four-digit year, which
// TextToTime reads back.
#pragma once

#include <cstdint>

#include "Platform/Universe/Time/DateRecord.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TimeOfDay.h"
#include "Platform/Universe/Time/TimeZone.h"

class Buffer;

class TimeObject {
public:
  static constexpr int64_t cSecondsPerDay = 86400;

  DateRecord date;
  TimeOfDay time;
  TimeZone zone;

  // 1970-01-01 00:00:00 +0000.
  TimeObject() = default;
  TimeObject(const DateRecord& date, const TimeOfDay& time, TimeZone zone);
  // The instant seen in the zone; microseconds are dropped (truncated toward zero).
  TimeObject(Instant instant, TimeZone zone);

  bool Valid() const;
  // Keeps the instant and changes the view.
  void SetTimeZone(TimeZone newZone);

  // Moves the instant by a signed number of seconds, carrying into the date.
  TimeObject& operator+=(int64_t seconds);
  TimeObject operator+(int64_t seconds) const;
  TimeObject operator-(int64_t seconds) const;
  // Seconds between the two instants.
  int64_t operator-(const TimeObject& other) const;

  // Both compare the instants named.
  bool operator==(const TimeObject& other) const;
  bool operator!=(const TimeObject& other) const { return !(*this == other); }
  bool operator<(const TimeObject& other) const;
};

// Appends "Sat, 14 Feb 2004 17:32:08 -0800".
Buffer& operator<<(Buffer& out, const TimeObject& time);
