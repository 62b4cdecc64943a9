/*
 * Paces the evaluation walk over the sites: which sites it takes, how hard it works, when it idles
 * and when a pass counts as complete. The restart methods stop the walk, mark sites, and set the
 * priority and trickle sleep. The service loop then asks PendingWork, and only on true calls
 * Evaluate, which runs one slice and sleeps off the remainder. Evaluate relies on the site
 * position PendingWork has just stored, so the two belong together in that order. Everything they
 * share sits in one static SchedulingState, not in the manager object.
 */
#include "VYRClient/ServiceLoop/EvaluationManager.h"

#include <climits>

#include "Platform/RelevanceEvaluation/InspectorInterrupterPort.h"
#include "Platform/System/ProcessTable.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Foundation/ChangeWatcher.h"
#include "Platform/Universe/Time/Stopwatch.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"
#include "VYRClient/AdvicePool/AdvicePool.h"
#include "VYRClient/AdvicePool/EasyBackgroundReceiver.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Settings/OptionsManager.h"

namespace {

// The throttling the scheduler gives the port, in milliseconds.
constexpr uint32_t cThrottleSleep = 480;
constexpr uint32_t cThrottleWork = 10;
constexpr uint32_t cInterruptionInterval = 5000;
// The trickle sleep after a fast restart, in milliseconds.
constexpr uint32_t cFastTrickleSleep = 1;

// The state of the class as a whole.
struct SchedulingState {
  // Picks the scope of the next slow restart: action sites only when true, every site when false.
  bool processingAction = true;
  bool evaluationComplete = false;
  bool processRefresh = false;
  // Starts true so that standing at the first site before any walk is not mistaken for having
  // wrapped round to it.
  bool lastAtFirstSite = true;
  bool updateConflictTables = true;
  bool atFirstSite = false;  // the last look of PendingWork
  // Only its parity counts; it moves on just when the first site is reached without a change.
  uint32_t passStartCount = 0;
  bool paused = false;
  Stringy trickleProcess;  // empty when none runs
  uint32_t currentTrickleSleep = InspectorInterrupterPort::cTrickleTime;
  TimeInterval lastProcessCheck;  // background time
  // True after a first-site look that went ahead under a trickle program; the next unchanged one
  // is then skipped.
  bool skipToggle = false;
};

SchedulingState& State() {
  static SchedulingState state;
  return state;
}

// Null when there is no context or it is of another type, so every caller tests the result.
InspectorInterrupterPort* Port() { return dynamic_cast<InspectorInterrupterPort*>(AdviceListReceiver::context); }

void SetThrottling() {
  if (InspectorInterrupterPort* port = Port())
    port->SetThrottling(cThrottleSleep, cThrottleWork, cInterruptionInterval);
}

// The value is kept even without a port, because PendingWork hands it over again whenever a
// trickle program runs.
void SetTrickleSleep(uint32_t milliseconds) {
  State().currentTrickleSleep = milliseconds;
  if (InspectorInterrupterPort* port = Port()) port->SetTrickleTime(milliseconds);
}

// Which sites the walk takes; a change of a site's flag is a change to save.
void MarkSitesForEvaluation(bool actionSitesOnly) {
  for (SiteLoop sites; sites.Unfinished(); ++sites) {
    Site* site = sites.Current();
    const bool marked = !actionSitesOnly || site->IsAnyActionSite();
    if (site->markedForEvaluation != marked) {
      site->markedForEvaluation = marked;
      site->changed = true;
    }
  }
}

// A new look at the process table forces a change and renews the high-priority state.
void LookAtProcesses() {
  ProcessTable& table = ProcessTable::TheProcessTable();
  // Without a new look the change flags, the conflict tables and the high-priority state all stay
  // as they were.
  if (!table.BeginLoop()) return;
  ChangeWatcher::The().ForceChange();
  State().updateConflictTables = true;
  OptionsManager::The().SetHighPriorityActive(table.HighPriorityProcessActive() != nullptr);
}

void SleepIdle() { ControlManager::The().Sleep(static_cast<int>(OptionsManager::The().GetSleepIdle()), true); }

// The sleep still owed after a slice: what the engine slept inside it counts.
void SleepRest(uint64_t sleep, TimeInterval slept) {
  // Worked example: 480 ms owed and 125700 microseconds slept leave 480 - 125 = 355 ms. A negative
  // slept time counts as none, and the remainder is capped because Sleep takes an int.
  const int64_t microseconds = slept.Microseconds();
  const uint64_t sleptMilliseconds = microseconds > 0 ? static_cast<uint64_t>(microseconds / 1000) : 0;
  if (sleep <= sleptMilliseconds) return;
  const uint64_t rest = sleep - sleptMilliseconds;
  ControlManager::The().Sleep(rest > INT_MAX ? INT_MAX : static_cast<int>(rest), true);
}

// The walk is stopped for the object's lifetime, also when a step in between throws.
class StoppedWalk {
public:
  StoppedWalk() : pool(AdvicePool::TheAdvicePool()) { pool.StopIdle(); }
  ~StoppedWalk() { pool.StartIdle(); }
  StoppedWalk(const StoppedWalk&) = delete;
  StoppedWalk& operator=(const StoppedWalk&) = delete;

private:
  AdvicePool& pool;
};

void RestartAtPriority(int priority, uint32_t trickleSleep) {
  SchedulingState& state = State();
  OptionsManager::The().SetPriority(priority);
  state.evaluationComplete = false;
  // Takes over the present position, so a restart made at the first site does not look like a
  // completed pass to PendingWork.
  state.lastAtFirstSite = AdvicePool::TheAdvicePool().BackGroundAdviceEvaluationAtFirstSite();
  SetTrickleSleep(trickleSleep);
}

}  // namespace

EvaluationManager& EvaluationManager::The() {
  static EvaluationManager manager;
  return manager;
}

EvaluationManager::EvaluationManager() { SetThrottling(); }

EvaluationManager::~EvaluationManager() { EMsg::DebugMessage("EvaluationManager destructor"); }

void EvaluationManager::ResetForTests() {
  // Makes the manager first, so that its constructor cannot run after the reset; as it runs only
  // once, the throttling is set again below.
  The();
  State() = SchedulingState();
  SetThrottling();
}

// Lengthens the sleep in proportion to the time worked: 9 ms elapsed with work 10 and sleep 480
// gives (9 + 1) * 480 / 10 = 480. Zero work is taken as 1, and a quotient that rounds down to 0
// becomes 1. The maximum is tested before the cast, so the result fits 32 bits.
uint32_t EvaluationManager::ScaledSleep(uint64_t elapsedMilliseconds, uint32_t work, uint32_t sleep, uint32_t maximum) {
  if (work == 0) work = 1;
  const uint64_t computed = (elapsedMilliseconds + 1) * sleep / work;
  if (computed > maximum) return maximum;
  return computed == 0 ? 1 : static_cast<uint32_t>(computed);
}

void EvaluationManager::RestartSlow() {
  StoppedWalk stopped;
  const bool actionOnly = State().processingAction;
  EMsg::VerboseMessage(actionOnly ? "EvaluationManager::Restart Slow Action Only"
                                  : "EvaluationManager::Restart Slow All");
  MarkSitesForEvaluation(actionOnly);
  RestartAtPriority(OptionsManager::idle, OptionsManager::The().GetSlowTrickleSleep());
}

void EvaluationManager::RestartFast() {
  StoppedWalk stopped;
  EMsg::DebugMessage("EvaluationManager::Restart Fast ALL");
  AdvicePool::TheAdvicePool().ResetResumeState();
  MarkSitesForEvaluation(false);
  RestartAtPriority(OptionsManager::normal, cFastTrickleSleep);
}

// Unlike RestartFast, this unmarks the sites that are not action sites and leaves the pool's
// resume state alone.
void EvaluationManager::ProcessActionSiteFast() {
  StoppedWalk stopped;
  MarkSitesForEvaluation(true);
  RestartAtPriority(OptionsManager::normal, cFastTrickleSleep);
}

// Evaluates nothing itself: the next PendingWork consumes the flag and reports the cycle complete,
// which lets the service loop send its report.
void EvaluationManager::ProcessRefresh() { State().processRefresh = true; }

void EvaluationManager::ForceChange() { ChangeWatcher::The().ForceChange(); }

bool EvaluationManager::EvaluationComplete() const { return State().evaluationComplete; }

bool EvaluationManager::GetProcessingAction() const { return State().processingAction; }

// Changes the flag but no site marks, so the new scope waits for the next RestartSlow.
// EndEvaluationCycle restarts before it calls this, so there the change shows one cycle later.
void EvaluationManager::UpdateProcessingAction() {
  SchedulingState& state = State();
  const ActionManager& actions = ActionManager::The();
  const bool processing = actions.CreateDeleteCount() != 0 || actions.IsActiveAction();
  if (processing == state.processingAction) return;
  state.processingAction = processing;
  EMsg::DebugMessage(processing ? "EvaluationManager::UpdateProcessingAction (on)"
                                : "EvaluationManager::UpdateProcessingAction (off)");
}

void EvaluationManager::SetProcessingAction() {
  State().processingAction = true;
  EMsg::DebugMessage("EvaluationManager::SetProcessingAction (on)");
  MarkSitesForEvaluation(true);
}

bool EvaluationManager::PendingWork() {
  SchedulingState& state = State();
  AdvicePool& pool = AdvicePool::TheAdvicePool();
  OptionsManager& options = OptionsManager::The();

  if (state.processRefresh) {
    state.evaluationComplete = true;
    state.processRefresh = false;
    return false;
  }
  state.atFirstSite = pool.BackGroundAdviceEvaluationAtFirstSite();
  // A wrap is the step from another site to the first one. Testing the current position alone
  // would report completion again and again while the walk stands there.
  if (state.atFirstSite && !state.lastAtFirstSite && !state.evaluationComplete) {
    // The walk has just wrapped round: a pass is complete.
    state.evaluationComplete = true;
    state.lastAtFirstSite = true;
    return false;
  }
  state.lastAtFirstSite = state.atFirstSite;
  if (pool.BackGroundAdviceEvaluationStopped()) {
    SleepIdle();
    return false;
  }

  // The short circuit keeps the count still when something changed. Without changes, count 0 goes
  // on, 1 sleeps and gives up this call, 2 goes on again.
  if (state.atFirstSite) {
    // Only the force, time and first change flags count here; the fourth is never set
    // on this platform, so asking for any of the four is the same.
    if (!ChangeWatcher::The().IsNonFileSystemChange() && state.passStartCount++ % 2 == 1) {
      SleepIdle();
      return false;
    }
    LookAtProcesses();
    state.lastProcessCheck = AdviceListReceiver::BackgroundTime();
  }

  if (options.GetHighPriorityActive()) {
    // The pause is announced once, on entry; later calls only sleep until a new look at the
    // processes clears the state.
    if (!state.paused) {
      state.paused = true;
      pool.StopIdle();
      EMsg::Pausing();
      pool.StartIdle();
    }
    SleepIdle();
    return false;
  }
  if (state.paused) EMsg::Resuming();
  state.paused = false;

  // A look made in mid-walk also sets this flag, but the tables are refreshed only once the walk
  // is back at the first site.
  if (state.atFirstSite && state.updateConflictTables) {
    state.updateConflictTables = false;
    ProcessTable& table = ProcessTable::TheProcessTable();
    table.RefreshConflictTable();
    table.RefreshTrickleConflictTable();
    const char* trickle = table.TrickleProcessActive();
    state.trickleProcess = trickle ? trickle : "";
  }
  InspectorInterrupterPort* port = Port();
  if (port) {
    // Trickle is switched off on each call and on again below only if a program still calls for
    // it, so an ended one leaves no slow mode behind.
    port->SetTrickle(false);
    port->SetThrottle(true);
  }
  if (state.trickleProcess.GetLength() != 0) {
    if (port) {
      port->SetTrickle(true);
      port->SetTrickleTime(state.currentTrickleSleep);
    }
    SleepIdle();
  }
  return true;
}

void EvaluationManager::Evaluate() {
  SchedulingState& state = State();
  AdvicePool& pool = AdvicePool::TheAdvicePool();
  OptionsManager& options = OptionsManager::The();

  if (state.atFirstSite) {
    ChangeWatcher& watcher = ChangeWatcher::The();
    watcher.SystemChanged();  // always a change on this platform
    const bool changed = watcher.IsNonFileSystemChange();
    const InspectorInterrupterPort* port = Port();
    if (port && port->TrickleOn()) {
      // While a trickle program runs, an unchanged computer is evaluated every second pass.
      if (state.skipToggle && !changed) {
        state.skipToggle = false;
        return;
      }
      state.skipToggle = true;
    }
    EasyBackgroundReceiver::UpdateChangeTime();
  }

  // Covers a long walk: PendingWork renews the time at the first site, so this fires when the
  // interval runs out between two such visits.
  if (AdviceListReceiver::BackgroundTime() - state.lastProcessCheck > cProcessCheckInterval) {
    LookAtProcesses();
    state.lastProcessCheck = AdviceListReceiver::BackgroundTime();
    pool.ClearCaches();
  }

  TimeInterval slept;
  switch (options.GetPriority()) {
    case OptionsManager::idle: {
      TimeInterval budget = TimeInterval::Millisecond() * options.GetWorkIdle();
      Stopwatch slice;
      slice.Start();
      pool.DoBackgroundAdviceEvaluation(budget, slept);
      const uint64_t elapsed = static_cast<uint64_t>(slice.ElapsedTime().Microseconds() / 1000);
      // Only idle priority scales its sleep with the measured time; the other two owe a fixed
      // sleep. All three deduct what was already slept during the slice.
      SleepRest(ScaledSleep(elapsed, options.GetWorkIdle(), options.GetSleepIdle(), options.GetMaxSleepAdjust()),
                slept);
      break;
    }
    case OptionsManager::lowest: {
      TimeInterval budget = TimeInterval::Millisecond() * options.GetWorkLowest();
      pool.DoBackgroundAdviceEvaluation(budget, slept);
      SleepRest(options.GetSleepLowest(), slept);
      break;
    }
    case OptionsManager::normal: {
      TimeInterval budget = TimeInterval::Millisecond() * options.GetWorkNormal();
      pool.DoBackgroundAdviceEvaluation(budget, slept);
      SleepRest(options.GetSleepNormal(), slept);
      break;
    }
    default:
      break;
  }
}
