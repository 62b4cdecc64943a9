#include "Platform/Universe/Time/Instant.h"

#include <time.h>

#include "Platform/Universe/Time/TimeObject.h"

Instant::Instant(const TimeObject& time) {
  // Modular arithmetic: dates before 1970 come out right, and a nonsense date gives a
  // nonsense instant instead of an overflow.
  uint64_t days = static_cast<uint64_t>(time.date.AbsoluteDay()) - DateRecord::cEpochDay;
  uint64_t seconds = days * 86400u + time.time.SecondOfDay() - static_cast<int64_t>(time.zone.offset);
  microseconds = static_cast<int64_t>(seconds * 1000000u);
}

Instant Instant::Now() {
  // Read directly: the result is the current UTC time truncated to whole seconds.
  return Instant(static_cast<int64_t>(time(nullptr)) * 1000000);
}
