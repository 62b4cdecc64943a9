// EvaluationManager: decides when background evaluation runs, how long a slice may take
// and how long the agent sleeps after it, which sites take part, and when a pass over the
// content store counts as a completed evaluation cycle (after which the service loop
// reports and restarts slowly). It also sets the interrupter port's throttling: the
// throttle is on for every slice, and a running trickle program turns the trickle on.
// Evaluation pauses while a conflicting (high-priority) program runs. One object for the
// process (The()); its state belongs to the class as a whole. Main thread only.
#pragma once

#include <cstdint>

#include "Platform/Universe/Time/TimeInterval.h"

class EvaluationManager {
public:
  // The process table is looked at again after this much background time.
  static constexpr TimeInterval cProcessCheckInterval = TimeInterval::Second() * 4;

  static EvaluationManager& The();
  // Writes "EvaluationManager destructor" to the debug trace.
  ~EvaluationManager();
  EvaluationManager(const EvaluationManager&) = delete;
  EvaluationManager& operator=(const EvaluationManager&) = delete;

  // The state as at creation, the port's throttling values included. For tests only.
  static void ResetForTests();

  // Each stops the walk meanwhile. Slow: idle priority, only action sites while
  // processing an action, the slow trickle sleep. Fast: normal priority, every site,
  // the walk from its start. Action site fast: normal priority, action sites only.
  void RestartSlow();
  void RestartFast();
  void ProcessActionSiteFast();
  // The next PendingWork completes the cycle without a walk.
  void ProcessRefresh();
  // The next pass starts as after a change of the computer.
  void ForceChange();
  // Whether the service loop should gather and Evaluate now; sleeps instead while the
  // walk is stopped, on every second pass start without a change, and while a
  // high-priority program runs.
  bool PendingWork();
  // One slice of the walk within the budget of the current priority, then the sleep
  // that keeps the work:sleep ratio of that priority.
  void Evaluate();
  bool EvaluationComplete() const;
  // On while actions were created or deleted since the last report, or one runs.
  void UpdateProcessingAction();
  void SetProcessingAction();
  bool GetProcessingAction() const;

  // The sleep after an idle slice of `elapsed` ms: (elapsed + 1) * sleep / work, at most
  // `maximum`, at least 1.
  static uint32_t ScaledSleep(uint64_t elapsedMilliseconds, uint32_t work, uint32_t sleep, uint32_t maximum);

private:
  EvaluationManager();
};
