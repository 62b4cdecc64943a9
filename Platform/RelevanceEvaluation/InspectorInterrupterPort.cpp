/*
 * Runs the timers and sleeps through which the host slows the engine. The timer methods restart
 * the stopwatches that a derived context can measure against, and the two callbacks find the port
 * inside a context and call its virtual Sleep.
 */
#include "Platform/RelevanceEvaluation/InspectorInterrupterPort.h"

#include "Platform/System/ProcessTable.h"

namespace {
void Restart(Stopwatch& watch) {
  watch.Reset();
  watch.Start();
}
}  // namespace

void InspectorInterrupterPort::ResetInterruptionTimer() {
  resetWatch.Reset();
  Restart(interruptionWatch);
  slept = TimeInterval::Zero();
}

void InspectorInterrupterPort::ResetTooSoonTimer() {
  // A stopped watch stays stopped, so a command arriving then does not begin an interval.
  if (interruptionWatch.Running()) Restart(interruptionWatch);
}

void InspectorInterrupterPort::StartTooSoonTimer() {
  Restart(interruptionWatch);
  Restart(throttleWatch);
}

void InspectorInterrupterPort::SetThrottling(uint32_t sleepMilliseconds, uint32_t workMilliseconds,
                                             uint32_t intervalMilliseconds) {
  throttleSleep = sleepMilliseconds;
  throttleWorkPeriod = workMilliseconds;
  interruptionInterval = intervalMilliseconds;
}

void InspectorInterrupterPort::ResetPortForTests() {
  interruptionWatch.Reset();
  resetWatch.Reset();
  throttleWatch.Reset();
  slept = TimeInterval::Zero();
  trickle = throttle = false;
  trickleTime = cTrickleTime;
  yieldTime = cYieldTime;
  throttleSleep = cThrottleSleep;
  throttleWorkPeriod = cThrottleWorkPeriod;
  interruptionInterval = cInterruptionInterval;
}

void InspectorSleepCallback(InspectorContext* context) {
  // The cast gives null for a null context and for one that is not also a port.
  if (InspectorInterrupterPort* port = dynamic_cast<InspectorInterrupterPort*>(context)) port->Sleep(port->YieldTime());
}

void InspectorTrickleCallback(InspectorContext* context) {
  InspectorInterrupterPort* port = dynamic_cast<InspectorInterrupterPort*>(context);
  // The process table is asked only when the port exists and its switch is on.
  if (port && port->TrickleOn() && ProcessTable::TheProcessTable().Trickle()) port->Sleep(port->TrickleTime());
}
