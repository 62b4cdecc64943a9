#include "VYRClient/ServiceLoop/ClientMain.h"

#include <string>

#include "Platform/Universe/Time/Stopwatch.h"
#include "Platform/Universe/Time/TimeObject.h"
#include "Platform/Universe/Time/TimeZone.h"
#include "Platform/Universe/OpenSSL/X509RevocationStore.h"
#include "Site/Site.h"
#include "DownloadManager/DownloadManager.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/Actions/RestartShutdown.h"
#include "VYRClient/Subscriptions/ActionSite.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/MessageLocation.h"
#include "VYRClient/Process/AgentProcess.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/ServiceLoop/EvaluationManager.h"
#include "VYRClient/ServiceLoop/GatherManager.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/ServerExchange/RegistrationManager.h"
#include "VYRClient/ServerExchange/ReportManager.h"
#include "VYRClient/ServiceLoop/ArchiveUpkeep.h"
#include "VYRClient/ServiceLoop/UIConnect.h"
#include "VYRClient/ServiceLoop/UploadUpkeep.h"
#include "VYRClient/ServiceLoop/VantirContext.h"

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

// A completed evaluation cycle (or nothing to evaluate): the report the cycle's command
// asks for (full after kinds 4, 5, 10 and 11, changes after 0 to 3, 6 and 9, in the old
// form for an old server), then the next cycle starts slowly.
void EndEvaluationCycle(ControlCommand& lastCommand) {
  EvaluationManager& evaluation = EvaluationManager::The();
  const bool translate = RegistrationManager::The().NeedToTranslate();
  switch (lastCommand.type) {
    case ControlCommand::cForceRefresh:
    case ControlCommand::cQuickForceRefresh:
    case ControlCommand::cForceRefreshHash:
    case ControlCommand::cQuickForceRefreshHash:
      ReportManager::The().SendAll(translate);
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
      ReportManager::The().SendChanges(translate);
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

// The pending gathers, the evaluation slice and the end of a completed cycle.
void GatherAndEvaluate(ServiceLoopState& loop) {
  ControlManager& control = ControlManager::The();
  GatherManager& gathers = GatherManager::The();
  if (control.GetGatherAllPending()) {
    gathers.GatherAll();
    control.SetGatherAllPending(false);
    control.SetGatherSelectedPending(false);
  }
  if (control.GetGatherSelectedPending()) {
    gathers.AutomaticGather(true);
    control.SetGatherSelectedPending(false);
  }
  EvaluationManager& evaluation = EvaluationManager::The();
  if (evaluation.PendingWork()) {
    gathers.AutomaticGather(false);
    evaluation.Evaluate();
  }
  if (evaluation.EvaluationComplete() || AdviceList::TheAdviceList().Count() == 0) EndEvaluationCycle(loop.lastCommand);
}

// The work of a pass and its sleep: an exception here ends only this part of the pass.
void GuardedSteps(ServiceLoopState& loop) {
  try {
    GatherAndEvaluate(loop);

    OptionsManager& options = OptionsManager::The();
    if (options.GetHighPriorityActive()) return;
    // A running action may wait for the job; its collection waits until it has ended.
    unsigned long finished = 0;
    if (!ActionManager::The().IsActiveAction()) DownloadManager::The().DoWork(finished, Stringy());
    ActionManager& actions = ActionManager::The();
    if (finished != 0) {
      EMsg::ActionDebugMessage(static_cast<uint32_t>(finished), "Download manager finished with this download.");
      actions.RemoveFromDownloadPendingList(finished);
    }
    Stopwatch slice;
    slice.Start();
    TimeInterval budget = TimeInterval::Millisecond() * options.GetActionWork();
    actions.DoWork(finished, budget);
    // The sleep scales with what the slice took.
    const uint64_t elapsed = static_cast<uint64_t>(slice.ElapsedTime().Microseconds() / 1000);
    const uint32_t sleep =
        ActionSliceSleep(elapsed, options.GetActionWork(), options.GetActionSleep(), options.GetMaxSleepAdjust());
    ControlManager::The().Sleep(static_cast<int>(sleep), true);
  } catch (...) {
    EMsg::UnexpectedError();
  }
}

// Gathers the action site when the server holds another version of it; the site
// afterwards, or null when there is none or it had that version.
Site* GatherActionSiteVersion(unsigned long version, const char* gatheringText) {
  Site* site = ActionManager::The().GetActionSite();
  if (site == nullptr || site->version == version) return nullptr;
  Log::MakeEntry(gatheringText);
  site->SetRequiredVersion(version);
  GatherManager::The().GatherAction();
  return ActionManager::The().GetActionSite();
}

// Every site whose gather URL text has the CRC gets the log entries of a match and, when
// behind the version, a gather; false when none matched. newData: some site reached the
// version.
bool QuickRefreshMatchingSites(unsigned long version, unsigned long crc, bool& newData) {
  newData = false;
  bool found = false;
  for (SiteLoop sites; sites.Unfinished(); ++sites) {
    Site* site = sites.Current();
    if (site->GatherURLCrc() != crc) continue;
    found = true;
    Log::MakeEntry(*site, "QuickForceRefreshHash: Matching site found, attempting gather");
    if (site->version >= version) continue;
    GatherManager::The().GatherSite(*site);
    if (site->version >= version) {
      newData = true;
      Log::MakeEntry(*site, "QuickForceRefreshHash: New site data");
    } else {
      Log::MakeEntry(*site, "QuickForceRefreshHash: No new site data");
    }
  }
  return found;
}

// What a command leaves for the evaluation cycle, the tail every row of the command
// table shares.
enum class CycleStart {
  cKept,       // the evaluation and the cycle's command stay as they were
  cEnded,      // no command starts the cycle; the evaluation is as it was
  cChanged,    // the evaluation changed; no command starts the cycle
  cByCommand,  // the evaluation changed; the command starts the cycle
  cByGather,   // the evaluation changed; the cycle ends as after a Gather
};

void FinishCommand(CycleStart start, const ControlCommand& command, ControlCommand& last) {
  if (start == CycleStart::cKept) return;
  if (start != CycleStart::cEnded) EvaluationManager::The().ForceChange();
  if (start == CycleStart::cByCommand)
    last = ControlCommand{command.type, 0, 0};
  else if (start == CycleStart::cByGather)
    last = ControlCommand{ControlCommand::cGather, 0, 0};
  else
    last = ControlCommand();
}

CycleStart GatherCommand(const ControlCommand&, ServiceLoopState&) { return CycleStart::cKept; }

CycleStart GatherActionCommand(const ControlCommand& command, ServiceLoopState&) {
  if (!GatherActionSiteVersion(command.arg1, "GatherAction: Version difference, gathering action site")) {
    Log::MakeEntry("GatherAction: Version up to date, gathering skipped");
    return CycleStart::cKept;
  }
  EvaluationManager::The().ProcessActionSiteFast();
  return CycleStart::cByCommand;
}

CycleStart RefreshCommand(const ControlCommand&, ServiceLoopState&) {
  EvaluationManager::The().ProcessRefresh();
  return CycleStart::cChanged;
}

CycleStart ForceRefreshCommand(const ControlCommand& command, ServiceLoopState&) {
  if (!GatherActionSiteVersion(command.arg1, "ForceRefresh: Version difference, gathering action site"))
    Log::MakeEntry("ForceRefresh: Version up to date, gather skipped");
  EvaluationManager::The().RestartFast();
  return CycleStart::cByCommand;
}

CycleStart QuickForceRefreshCommand(const ControlCommand& command, ServiceLoopState&) {
  EvaluationManager& evaluation = EvaluationManager::The();
  const Site* site =
      GatherActionSiteVersion(command.arg1, "QuickForceRefresh: Version difference, gathering action site");
  if (site == nullptr) {
    Log::MakeEntry("QuickForceRefresh: Version up to date, skipping gather");
    evaluation.ProcessRefresh();
  } else if (site->version >= command.arg1) {
    Log::MakeEntry("QuickForceRefresh: New site data");
    evaluation.RestartFast();
  } else {
    Log::MakeEntry("QuickForceRefresh: No new site data");
    evaluation.ProcessRefresh();
  }
  return CycleStart::cByCommand;
}

CycleStart GatherNowCommand(const ControlCommand&, ServiceLoopState&) {
  GatherManager::The().GatherAll();
  EvaluationManager::The().RestartFast();
  return CycleStart::cByCommand;
}

CycleStart RegisterCommand(const ControlCommand&, ServiceLoopState&) {
  ControlManager::The().ForceRegister();
  return CycleStart::cEnded;
}

CycleStart DownloadPingCommand(const ControlCommand& command, ServiceLoopState&) {
  ActionManager::The().RemoveFromDownloadPendingList(command.arg1);
  return CycleStart::cKept;
}

CycleStart GatherHashCommand(const ControlCommand& command, ServiceLoopState&) {
  bool actionSiteMatched = false, otherSiteMatched = false;
  GatherManager::The().GatherMatchingSites(actionSiteMatched, otherSiteMatched, command.arg1, command.arg2);
  if (actionSiteMatched) {
    Log::MakeEntry("GatherHash: processing action site");
    EvaluationManager::The().ProcessActionSiteFast();
    return CycleStart::cByCommand;
  }
  if (otherSiteMatched) {
    Log::MakeEntry("GatherHash: processing sorvel site");
    EvaluationManager::The().RestartSlow();
    return CycleStart::cByGather;
  }
  Log::MakeEntry("GatherHash: no matching site");
  return CycleStart::cEnded;
}

CycleStart ForceRefreshHashCommand(const ControlCommand& command, ServiceLoopState&) {
  if (!ExistsMatchingSite(command.arg2)) {
    Log::MakeEntry("ForceRefreshHash: No matching site found");
    return CycleStart::cEnded;
  }
  Log::MakeEntry("ForceRefreshHash: Matching site found, attempting gather");
  bool actionSiteMatched = false, otherSiteMatched = false;
  GatherManager::The().GatherMatchingSites(actionSiteMatched, otherSiteMatched, command.arg1, command.arg2);
  EvaluationManager::The().RestartFast();
  return CycleStart::cByCommand;
}

CycleStart QuickForceRefreshHashCommand(const ControlCommand& command, ServiceLoopState&) {
  bool newData = false;
  if (!QuickRefreshMatchingSites(command.arg1, command.arg2, newData)) {
    Log::MakeEntry("ForceRefreshHash: No matching site found");
    return CycleStart::cEnded;
  }
  if (newData)
    EvaluationManager::The().RestartFast();
  else
    EvaluationManager::The().ProcessRefresh();
  return CycleStart::cByCommand;
}

CycleStart ResendReportCommand(const ControlCommand&, ServiceLoopState& loop) {
  loop.resend = true;
  ControlManager::The().ForceRegister();
  return CycleStart::cEnded;
}

// One row a command type, in type order from ControlCommand::cFirstType.
struct CommandRow {
  const char* name;
  CycleStart (*run)(const ControlCommand& command, ServiceLoopState& loop);
};

const CommandRow cCommandRows[] = {
    {"Gather", GatherCommand},
    {"GatherAction", GatherActionCommand},
    {"Refresh", RefreshCommand},
    {"ForceRefresh", ForceRefreshCommand},
    {"QuickForceRefresh", QuickForceRefreshCommand},
    {"GatherNow", GatherNowCommand},
    {"Register", RegisterCommand},
    {"DownloadPing", DownloadPingCommand},
    {"GatherHash", GatherHashCommand},
    {"ForceRefreshHash", ForceRefreshHashCommand},
    {"QuickForceRefreshHash", QuickForceRefreshHashCommand},
    {"ResendReport", ResendReportCommand},
};
static_assert(sizeof cCommandRows / sizeof cCommandRows[0] == ControlCommand::cLastType, "one row a type");

const CommandRow* RowOf(uint32_t type) {
  if (type < ControlCommand::cFirstType || type > ControlCommand::cLastType) return nullptr;
  return &cCommandRows[type - ControlCommand::cFirstType];
}

// At start: the action that ran when the agent last stopped is no longer running. Its
// message is the first leaf of an action site with the recorded id.
void ResetRecordedAction() {
  OptionsManager& options = OptionsManager::The();
  const uint32_t id = options.GetActiveActionId();
  if (id == 0) return;
  AdviceList& list = AdviceList::TheAdviceList();
  for (unsigned long i = 0; i < list.Count(); ++i) {
    const MessageLocation& message = list[i];
    if (!message.flags.Leaf() || message.id != id || message.file == nullptr || !message.GetSite().IsAnyActionSite())
      continue;
    NotationReference notation(message);
    ResetInterruptedAction(notation.Set()->state);
    break;
  }
  options.SetActiveActionId(0);
}

}  // namespace

const char* CommandName(uint32_t type) {
  const CommandRow* row = RowOf(type);
  return row ? row->name : nullptr;
}

void DispatchCommand(const ControlCommand& command, ServiceLoopState& loop) {
  const CommandRow* row = RowOf(command.type);
  if (!row) return;
  Log::MakeEntry((std::string(row->name) + " command received").c_str());
  FinishCommand(row->run(command, loop), command, loop.lastCommand);
}

bool ServicePass(ServiceLoopState& loop) {
  ControlManager& control = ControlManager::The();
  if (!control.ServiceMessageLoop()) return false;
  WaitOutQuietPeriod();
  KeepUploadWorker(loop);
  KeepArchiveManager(loop);
  if (control.NeedToRegister()) {
    const Site* actionSite = ActionManager::The().GetActionSite();
    if (actionSite == nullptr) return false;
    if (!RegisterAgent(actionSite->gatherURL, actionSite->siteFolder, loop.resend)) return false;
    PauseUploadWorkerForServer(loop);
    loop.resend = false;
  }
  if (control.GetClientResetPending() && !PerformClientReset()) return false;
  GuardedSteps(loop);
  if (!control.ServiceMessageLoop()) return false;
  // A changed site must not be lost to a command that fails: the dispatch is guarded too.
  try {
    DispatchCommand(control.GetPendingCommand(), loop);
  } catch (...) {
    EMsg::UnexpectedError();
  }
  return true;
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
  // A running action is not held up; transfers it waits for keep going.
  if (ActionManager::The().IsActiveAction() || !options.GetQuietEnable()) return;
  Instant start, end;
  if (!FindQuietWindow(options.GetQuietStartTime().GetText(), options.GetQuietSeconds(), Instant::Now(),
                       TimeZone::Local(), start, end))
    return;
  Instant now = Instant::Now();
  if (now < start || now >= end) return;
  // Transfers stop for the window; each job waits out its retry time afterwards.
  DownloadManager::The().Pause();
  ControlManager& control = ControlManager::The();
  while (now < end) {
    control.Sleep(cQuietSleepMilliseconds, false);
    if (control.GetStopRequest()) return;
    now = Instant::Now();
    if (now < start) return;  // the clock went back
  }
}

void InstallActionHooks() {
  UIConnect::SetRemoveAdviceIndicesHook([](int first, int last) {
    if (first < 0 || last < first) return;
    ActionManager::The().RemoveAdviceIndices(static_cast<unsigned long>(first), static_cast<unsigned long>(last));
  });
  UIConnect::SetLocationRelevantHook([](const MessageLocation& location, bool relevant) {
    ActionManager::The().LocationRelevant(location, relevant);
  });
}

bool ClientMain(void*) {
  // Every evaluation's context, made before main; naming it here links it into the program.
  VantirContext::The();
  // Before the sites load: a message that goes or turns irrelevant from here on reaches the actions.
  InstallActionHooks();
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
    // Logins refused by an agent that ended mid-countdown are allowed again.
    RemoveLeftoverNoLoginFile();
    ActionManager& actions = ActionManager::The();
    const Site* actionSite = actions.GetActionSite();
    if (actionSite == nullptr) {
      Uninitialize();
      return false;
    }
    options.SetActionSiteInfo(actionSite->gatherURL);
    if (!RegisterAgent(actionSite->gatherURL, actionSite->siteFolder, false)) {
      Uninitialize();
      return false;
    }
    ControlManager& control = ControlManager::The();
    if (control.GetClientResetPending() && !PerformClientReset()) {
      Uninitialize();
      return false;
    }
    StartArchiveManager();
    ServiceLoopState loop;
    StartUploadWorker(loop);
    if (!control.IsUnregistered()) EvaluationManager::The().SetProcessingAction();
    control.ListenForCommands();
    control.SetGatherAllPending(true);
    ResetRecordedAction();
    actions.InitPendingRestart();
    actions.UpdatePendingLogin();
    if (PersistentX509RevocationStore* revocations = TheRevocationStore()) revocations->Store();
    EMsg::DebugMessage("Entering service loop");
    while (ServicePass(loop)) {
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
