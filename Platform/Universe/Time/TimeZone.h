// TimeZone: the offset of a zone's local time east of UTC, in seconds (UTC+01:00 is
// 3600, UTC-05:00 is -18000).
#pragma once

#include <cstdint>

class Buffer;

struct TimeZone {
  int32_t offset = 0;

  constexpr TimeZone() = default;
  constexpr explicit TimeZone(int32_t secondsEast) : offset(secondsEast) {}

  // The current offset of the system's local time.
  static TimeZone Local();

  bool operator==(const TimeZone& other) const { return offset == other.offset; }
  bool operator!=(const TimeZone& other) const { return offset != other.offset; }
};

// Makes the system library read the process's zone setting (TZ) again.
void RefreshTimeZoneInfo();

// Appends "+0000", "-0500", "+0530"; seconds below a whole minute are dropped.
Buffer& operator<<(Buffer& out, const TimeZone& zone);
