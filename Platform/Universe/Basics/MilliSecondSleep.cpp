#include "Platform/Universe/Basics/MilliSecondSleep.h"

#include <cerrno>
#include <ctime>
#include <sys/select.h>

void MilliSecondSleep(unsigned milliseconds) {
  // Whole seconds first, then the rest. An interrupted wait goes on for exactly what
  // is left: nanosleep reports it (sleep would round it to whole seconds), and
  // Linux's select leaves it in its time-out.
  timespec seconds{static_cast<time_t>(milliseconds / 1000), 0};
  if (seconds.tv_sec > 0)
    while (nanosleep(&seconds, &seconds) == -1 && errno == EINTR)
      ;

  timeval rest{0, static_cast<suseconds_t>(milliseconds % 1000) * 1000};
  if (rest.tv_usec == 0) return;
  while (select(0, nullptr, nullptr, nullptr, &rest) == -1 && errno == EINTR)
    ;
}
