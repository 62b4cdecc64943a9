/*
 * Connects the evaluation engine to the agent. The constructor fills the callback slots from the
 * agent's providers and then publishes the object through two static pointers, which the
 * destructor takes back. During an evaluation throttleWatch measures the work period and
 * interruptionWatch the gap since the last interruption point; TooSoon reads both, and
 * ThrowInterruptingEvent restarts the second.
 */
#include "VYRClient/ServiceLoop/VantirContext.h"

#include <climits>

#include "Platform/RelevanceEvaluation/InspectorCallbacks.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"
#include "VYRClient/ServerExchange/AnalysisManager.h"
#include "VYRClient/ServerExchange/RelaySelect.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Settings/SettingsManager.h"
#include "VYRClient/ServiceLoop/Startup.h"

namespace {

TimeInterval Milliseconds(uint32_t milliseconds) { return TimeInterval::Millisecond() * milliseconds; }

void Restart(Stopwatch& watch) {
  watch.Reset();
  watch.Start();
}

// Made before main, so that every evaluation of the agent has it.
VantirContext& theContext = VantirContext::The();

}  // namespace

VantirContext& VantirContext::The() {
  static VantirContext context;
  return context;
}

VantirContext::VantirContext() {
  FillStorageCallbacks(*this);
  FillSiteCallbacks(*this);

  GetActiveActionData = ActionManager::GetActiveActionData;
  GetCurrentActionData = ActionManager::GetCurrentActionData;
  GetActionDataById = ActionManager::GetActionDataById;

  GetCurrentAnalysisData = AnalysisManager::GetCurrentAnalysisData;

  // The :: picks the free function; without it the name finds the member, which would be assigned
  // to itself.
  InspectorSleepCallback = ::InspectorSleepCallback;
  InspectorTrickleCallback = ::InspectorTrickleCallback;

  FillProcessCallbacks(*this);
  FillLibraryCallbacks(*this);

  GetInspectorSystemData = ::GetInspectorSystemData;

  GetDnsDomainName = GetInspectorDnsDomainName;

  GetSettingData = SettingsManager::GetSettingData;
  GetNextSettingData = SettingsManager::GetNextSettingData;

  AdviceListReceiver::context = this;
  Site::guardContext = this;
}

VantirContext::~VantirContext() {
  if (AdviceListReceiver::context == this) AdviceListReceiver::context = nullptr;
  if (Site::guardContext == this) Site::guardContext = nullptr;
}

bool VantirContext::TooSoon() {
  if (ControlManager::The().GetStopRequest()) return false;
  if (throttleWatch.ElapsedTime() > Milliseconds(throttleWorkPeriod)) {
    if (throttle) Sleep(throttleSleep);
    // Restarted after the sleep, so that the sleep does not count as work. interruptionWatch runs
    // on through it, and a sleep longer than the interval makes the answer below false.
    Restart(throttleWatch);
  }
  return interruptionWatch.ElapsedTime() < Milliseconds(interruptionInterval);
}

void VantirContext::ThrowInterruptingEvent() {
  // Comes before the look, which may leave by an exception.
  Restart(interruptionWatch);
  ControlManager::The().ThrowIfMessage();
}

void VantirContext::Sleep(unsigned long milliseconds) {
  Stopwatch watch;
  watch.Start();
  // Longer requests are cut to INT_MAX, about 24.8 days.
  ControlManager::The().Sleep(milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds), true);
  slept += watch.ElapsedTime();
}

// Without the :: this would call itself without end.
const HostSelectorEntry& VantirContext::SelectedHostSelectorEntry() { return ::SelectedHostSelectorEntry(); }
