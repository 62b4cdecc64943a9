// InspectorInterrupterPort: the part of a context record through which the host
// throttles and interrupts the engine, with the record's timing values. This holds the
// values, the stopwatches and the time slept, and the hooks that use them; how a port
// sleeps, and when it asks the engine to stop, belong to the context that derives from
// it (the agent's). The hooks are the context's callbacks: each does nothing for a
// context without a port. One thread only: the one that evaluates.
#pragma once

#include <cstdint>

#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/Universe/Time/Stopwatch.h"
#include "Platform/Universe/Time/TimeInterval.h"

class InspectorInterrupterPort : public InspectorInterrupter {
public:
  // The values a record starts with, in milliseconds.
  static constexpr uint32_t cTrickleTime = 125;
  static constexpr uint32_t cYieldTime = 10;
  static constexpr uint32_t cThrottleSleep = 480;
  static constexpr uint32_t cThrottleWorkPeriod = 10;
  static constexpr uint32_t cInterruptionInterval = 5000;

  // Sleeps the calling thread, adding the time slept to SleepTime.
  virtual void Sleep(unsigned long milliseconds) = 0;

  // A slice of evaluation begins: nothing slept yet, a new interval.
  void ResetInterruptionTimer();
  // A command arrived: the engine looks for it within one interval from now.
  void ResetTooSoonTimer();
  // A guard's first clause: a new interval and a new throttle work period.
  void StartTooSoonTimer();
  // The time spent in Sleep since the last ResetInterruptionTimer.
  const TimeInterval& SleepTime() const { return slept; }
  // The elapsed time of the stopwatch only ResetInterruptionTimer resets.
  TimeInterval ResetWatchElapsed() const { return resetWatch.ElapsedTime(); }

  // What the scheduler sets.
  void SetTrickle(bool on) { trickle = on; }
  void SetThrottle(bool on) { throttle = on; }
  void SetTrickleTime(uint32_t milliseconds) { trickleTime = milliseconds; }
  void SetThrottling(uint32_t sleepMilliseconds, uint32_t workMilliseconds, uint32_t intervalMilliseconds);

  bool TrickleOn() const { return trickle; }
  bool ThrottleOn() const { return throttle; }
  uint32_t TrickleTime() const { return trickleTime; }
  uint32_t YieldTime() const { return yieldTime; }
  uint32_t ThrottleSleep() const { return throttleSleep; }
  uint32_t ThrottleWorkPeriod() const { return throttleWorkPeriod; }
  uint32_t InterruptionInterval() const { return interruptionInterval; }

  // For tests: the stopwatches, the time slept, the switches and the values as at start.
  void ResetPortForTests();

protected:
  Stopwatch interruptionWatch;  // since the last interruption point
  Stopwatch resetWatch;         // reset only with the interruption timer
  Stopwatch throttleWatch;      // the throttle's work period
  TimeInterval slept;
  bool trickle = false;
  bool throttle = false;
  uint32_t trickleTime = cTrickleTime;                    // ms
  uint32_t yieldTime = cYieldTime;                        // ms
  uint32_t throttleSleep = cThrottleSleep;                // ms
  uint32_t throttleWorkPeriod = cThrottleWorkPeriod;      // ms
  uint32_t interruptionInterval = cInterruptionInterval;  // ms
};

// Sleeps the port's yield time.
void InspectorSleepCallback(InspectorContext* context);
// Sleeps the port's trickle time while its trickle switch is on and the process table
// says trickle programs run.
void InspectorTrickleCallback(InspectorContext* context);
