// SystemClock: the agent's one way of setting the computer's clock. By default it sets
// the system time; when the environment variable VYRClientClockRecordPath names a file,
// it writes the time it would set into that file instead ("<seconds> <microseconds>"
// and a line feed, replacing what was there), so tests never touch the real clock.
#pragma once

#include <sys/time.h>

constexpr const char* cClockRecordPathVariable = "VYRClientClockRecordPath";

// False when the clock (or the record) could not be set.
bool SetSystemClock(const timeval& time);
