#include "Platform/Universe/Time/TimeMark.h"

#include <time.h>

namespace {

int64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

TimeMark TimeMark::Now() {
  // The zero of the clock is the first use in the process.
  static const int64_t origin = MonotonicMicroseconds();
  return TimeMark(MonotonicMicroseconds() - origin);
}
