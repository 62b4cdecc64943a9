// DayOfWeek: sunday = 0 to saturday = 6.
#pragma once

#include <cstdint>

class Buffer;

enum DayOfWeek : uint32_t { sunday = 0, monday, tuesday, wednesday, thursday, friday, saturday };

// Appends the three-letter name ("Thu").
Buffer& operator<<(Buffer& out, DayOfWeek day);
