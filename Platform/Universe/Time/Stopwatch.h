// Stopwatch: elapsed time accumulated over runs on the monotonic clock (TimeMark).
// A plain value; it owns nothing.
#pragma once

#include "Platform/Universe/Time/TimeInterval.h"
#include "Platform/Universe/Time/TimeMark.h"

class Stopwatch {
public:
  Stopwatch() = default;

  // Begins a run; the stopwatch must not be running.
  void Start();
  // Ends the run and adds it to the total; the stopwatch must be running.
  void Stop();
  // Zero, not running.
  void Reset();
  // The finished runs plus the current run so far.
  TimeInterval ElapsedTime() const;
  bool Running() const { return running; }

private:
  TimeInterval accumulated;
  TimeMark start;
  bool running = false;
};
