/*
 * Each run is the difference of two monotonic marks; finished runs are summed, and an open one is
 * added on request.
 */
#include "Platform/Universe/Time/Stopwatch.h"

void Stopwatch::Start() {
  running = true;
  start = TimeMark::Now();
}

void Stopwatch::Stop() {
  accumulated += TimeMark::Now() - start;
  running = false;
}

void Stopwatch::Reset() {
  accumulated = TimeInterval::Zero();
  running = false;
}

TimeInterval Stopwatch::ElapsedTime() const {
  if (!running) return accumulated;
  return accumulated + (TimeMark::Now() - start);
}
