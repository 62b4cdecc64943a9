// InspectorInterrupterPort: the part of a context record through which the host
// throttles and interrupts the engine, with the record's timing values. This holds the
// values and the hooks that use them; how a port sleeps, and when it asks the engine to
// stop, belong to the context that derives from it (the agent's). The hooks are the
// context's callbacks: each does nothing for a context without a port.
#pragma once

#include <cstdint>

#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/Universe/Time/Stopwatch.h"
#include "Platform/Universe/Time/TimeInterval.h"

class InspectorInterrupterPort : public InspectorInterrupter {
public:
  // Sleeps the calling thread, counting the time slept.
  virtual void Sleep(unsigned long milliseconds) = 0;

  // A slice of evaluation begins: nothing slept yet, a new interval.
  void ResetInterruptionTimer();
  // A command arrived: the engine looks for it within one interval from now.
  void ResetTooSoonTimer();
  // A guard's first clause: a new interval and a new throttle work period.
  void StartTooSoonTimer();
  const TimeInterval& SleepTime() const { return slept; }
  // The elapsed time of the stopwatch only ResetInterruptionTimer resets.
  TimeInterval ResetWatchElapsed() const { return resetWatch.ElapsedTime(); }

  bool TrickleOn() const { return trickle; }
  bool ThrottleOn() const { return throttle; }
  uint32_t TrickleTime() const { return trickleTime; }
  uint32_t YieldTime() const { return yieldTime; }

protected:
  Stopwatch interruptionWatch;  // since the last interruption point
  Stopwatch resetWatch;         // reset only with the interruption timer
  Stopwatch throttleWatch;      // the throttle's work period
  TimeInterval slept;
  bool trickle = false;  // nothing in the system turns either switch on
  bool throttle = false;
  uint32_t trickleTime = 125;            // ms
  uint32_t yieldTime = 10;               // ms
  uint32_t throttleSleep = 480;          // ms
  uint32_t throttleWorkPeriod = 10;      // ms
  uint32_t interruptionInterval = 5000;  // ms
};

// Sleeps the port's yield time.
void InspectorSleepCallback(InspectorContext* context);
// Sleeps the port's trickle time while its trickle switch is on and the process table
// says trickle programs run.
void InspectorTrickleCallback(InspectorContext* context);
