#include "VYRClient/ClientMain.h"

#include <string>

#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/Universe/Time/Stopwatch.h"
#include "Platform/Universe/Time/TimeObject.h"
#include "Platform/Universe/Time/TimeZone.h"
#include "Platform/FileList/FileListMaker.h"
#include "Site/Site.h"
#include "VYRClient/ActionManager.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AgentProcess.h"
#include "VYRClient/ControlManager.h"
#include "VYRClient/EMsg.h"
#include "VYRClient/EvaluationManager.h"
#include "VYRClient/Log.h"
#include "VYRClient/MemoryFullError.h"
#include "VYRClient/OptionsManager.h"
#include "VYRClient/SingleInstance.h"
#include "VYRClient/SystemRequirements.h"
#include "VYRClient/VantirContext.h"

namespace {

constexpr uint32_t cHoursPerDay = 24;
constexpr uint32_t cMinutesPerHour = 60;
// The quiet period is slept through in uninterruptible steps of this many milliseconds.
constexpr int cQuietSleepMilliseconds = 60000;

// Decimal digits up to a ":" or the end: at least one, and nothing else.
bool ReadQuietNumber(const char*& p, uint32_t& value) {
  value = 0;
  const char* first = p;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint32_t>(*p - '0');
    if (value >= 100) return false;  // no hour or minute has three digits
  }
  return p != first && (*p == ':' || *p == 0);
}

// What ClientMain keeps from pass to pass.
struct LoopState {
  bool resend = false;         // ResendReport's, for the next registration
  ControlCommand lastCommand;  // the command that started the current evaluation cycle
};

// A completed evaluation cycle (or nothing to evaluate): the next cycle starts slowly.
// The report the cycle's command asks for (full after kinds 4, 5, 10 and 11, changes
// after 0 to 3, 6 and 9) comes first once reports exist.
void EndEvaluationCycle(ControlCommand& lastCommand) {
  EvaluationManager& evaluation = EvaluationManager::The();
  switch (lastCommand.type) {
    case ControlCommand::cForceRefresh:
    case ControlCommand::cQuickForceRefresh:
    case ControlCommand::cForceRefreshHash:
    case ControlCommand::cQuickForceRefreshHash:
      evaluation.RestartSlow();
      evaluation.UpdateProcessingAction();
      lastCommand = ControlCommand();
      break;
    case 0:
    case ControlCommand::cGather:
    case ControlCommand::cGatherAction:
    case ControlCommand::cRefresh:
    case ControlCommand::cGatherNow:
    case ControlCommand::cGatherHash:
      evaluation.RestartSlow();
      evaluation.UpdateProcessingAction();
      EMsg::SetLogDetail();
      lastCommand = ControlCommand();
      break;
    default:
      break;
  }
  ActionManager::The().ResetCreateDeleteCount();
  OptionsManager::The().RefreshRealtimeControls();
  RefreshTimeZoneInfo();
}

// The work of a pass and its sleep: an exception here ends only this part of the pass.
void GuardedSteps(LoopState& loop) {
  try {
    // Start-up does not load the engine yet; without it there is nothing to evaluate with.
    if (RawInspectorEvaluator::Create_New_Inspector_Expression) {
      EvaluationManager& evaluation = EvaluationManager::The();
      // The gather scheduler's automatic gather comes before each slice once it exists.
      if (evaluation.PendingWork()) evaluation.Evaluate();
      if (evaluation.EvaluationComplete() || AdviceList::TheAdviceList().Count() == 0)
        EndEvaluationCycle(loop.lastCommand);
    }

    OptionsManager& options = OptionsManager::The();
    if (options.GetHighPriorityActive()) return;
    Stopwatch slice;
    slice.Start();
    // The action manager's slice of work comes here; its sleep scales with what it took.
    const uint64_t elapsed = static_cast<uint64_t>(slice.ElapsedTime().Microseconds() / 1000);
    const uint32_t sleep =
        ActionSliceSleep(elapsed, options.GetActionWork(), options.GetActionSleep(), options.GetMaxSleepAdjust());
    ControlManager::The().Sleep(static_cast<int>(sleep), true);
  } catch (...) {
    EMsg::UnexpectedError();
  }
}

// One pass of the service loop; false when the loop ends.
bool Pass(LoopState& loop) {
  ControlManager& control = ControlManager::The();
  if (!control.ServiceMessageLoop()) return false;
  WaitOutQuietPeriod();
  GuardedSteps(loop);
  if (!control.ServiceMessageLoop()) return false;
  // A changed site must not be lost to a command that fails: the dispatch is guarded too.
  try {
    DispatchCommand(control.GetPendingCommand(), loop.resend);
  } catch (...) {
    EMsg::UnexpectedError();
  }
  return true;
}

}  // namespace

const char* CommandName(uint32_t type) {
  static const char* const cNames[] = {
      "Gather",   "GatherAction", "Refresh",    "ForceRefresh",     "QuickForceRefresh",     "GatherNow",
      "Register", "DownloadPing", "GatherHash", "ForceRefreshHash", "QuickForceRefreshHash", "ResendReport"};
  static_assert(sizeof cNames / sizeof cNames[0] == ControlCommand::cLastType, "one name a type");
  if (type < ControlCommand::cFirstType || type > ControlCommand::cLastType) return nullptr;
  return cNames[type - ControlCommand::cFirstType];
}

void DispatchCommand(const ControlCommand& command, bool& resend) {
  const char* name = CommandName(command.type);
  if (!name) return;
  Log::MakeEntry((std::string(name) + " command received").c_str());
  switch (command.type) {
    case ControlCommand::cRegister:
      ControlManager::The().ForceRegister();
      break;
    case ControlCommand::cResendReport:
      resend = true;
      ControlManager::The().ForceRegister();
      break;
    default:
      break;
  }
}

uint32_t ActionSliceSleep(uint64_t elapsedMilliseconds, uint32_t work, uint32_t sleep, uint32_t maximum) {
  return EvaluationManager::ScaledSleep(elapsedMilliseconds, work, sleep, maximum);
}

bool ParseQuietStartTime(const char* text, uint32_t& hour, uint32_t& minute) {
  if (!text) return false;
  const char* p = text;
  if (!ReadQuietNumber(p, hour) || *p != ':') return false;
  ++p;
  if (!ReadQuietNumber(p, minute)) return false;
  return hour < cHoursPerDay && minute < cMinutesPerHour;
}

bool FindQuietWindow(const char* startTime, uint32_t seconds, Instant now, TimeZone zone, Instant& start,
                     Instant& end) {
  uint32_t hour = 0, minute = 0;
  if (!ParseQuietStartTime(startTime, hour, minute)) return false;
  if (seconds < 1 || seconds > cMaxQuietSeconds) return false;
  TimeObject today(now, zone);
  today.time.hour = static_cast<uint8_t>(hour);
  today.time.minute = static_cast<uint8_t>(minute);
  today.time.second = 0;
  start = Instant(today);
  end = start + TimeInterval::Second() * seconds;
  return true;
}

void WaitOutQuietPeriod() {
  OptionsManager& options = OptionsManager::The();
  if (!options.GetQuietEnable()) return;
  Instant start, end;
  if (!FindQuietWindow(options.GetQuietStartTime().GetText(), options.GetQuietSeconds(), Instant::Now(),
                       TimeZone::Local(), start, end))
    return;
  Instant now = Instant::Now();
  if (now < start || now >= end) return;
  ControlManager& control = ControlManager::The();
  while (now < end) {
    control.Sleep(cQuietSleepMilliseconds, false);
    if (control.GetStopRequest()) return;
    now = Instant::Now();
    if (now < start) return;  // the clock went back
  }
}

bool ClientMain(void*) {
  // Every evaluation's context, made before main; naming it here links it into the program.
  VantirContext::The();
  try {
    OptionsManager& options = OptionsManager::The();
    options.RefreshRealtimeControls();
    EMsg::SetLogDetail();
    EMsg::Starting();
    options.SetRelayControlServer("");
    PlatformStoragePathSetup();
    if (!Initialize()) {
      Uninitialize();
      return false;
    }
    EvaluationManager::The();  // made at start-up, it lives until the process exits
    ControlManager& control = ControlManager::The();
    control.ListenForCommands();
    control.SetGatherAllPending(true);
    EMsg::DebugMessage("Entering service loop");
    LoopState loop;
    while (Pass(loop)) {
    }
  } catch (...) {
    // Whatever escaped, the shut-down still runs: sites changed so far are saved.
    EMsg::UnexpectedError();
    ReportStartupOutcome(false);
    Uninitialize();
    return false;
  }
  Uninitialize();
  return true;
}
