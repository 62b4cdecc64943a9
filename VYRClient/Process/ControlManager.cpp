#include "VYRClient/Process/ControlManager.h"

#include <atomic>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <optional>
#include <vector>

#include "Platform/RelevanceEvaluation/InspectorInterrupterPort.h"
#include "Platform/Universe/Basics/MilliSecondSleep.h"
#include "Platform/Universe/Time/RetryTimer.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"
#include "VYRClient/Process/ControlAction.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Process/ITListener.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/Process/ThreadKiller.h"

namespace {

// Constant-initialised, so a signal handler may store it however early it comes.
std::atomic<bool> stopRequest{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler stores the stop request");

constexpr int64_t cMicrosecondsPerSecond = 1000000;

ControlManager::SleepHook sleepHook = nullptr;

TimeInterval Seconds(uint32_t seconds) { return TimeInterval(static_cast<int64_t>(seconds) * cMicrosecondsPerSecond); }

// The state of the class as a whole.
struct RegistrationState {
  bool needToRegister = false;
  bool unregistered = false;
  bool clientResetPending = false;
  std::optional<RetryTimer> retryTimer;
  uint32_t minRetrySeconds = 0;
  uint32_t maxRetrySeconds = 0;
  uint32_t intervalSeconds = 0;
  Instant settingsChecked = Instant::Never();
  Instant lastSuccess;
  Instant lastFailure;
  std::vector<uint32_t> addresses;
  Instant addressesRefreshed = Instant::Never();
  bool hasRun = false;
  Instant lastRun;
};

RegistrationState& State() {
  static RegistrationState state;
  return state;
}

// This computer's IPv4 addresses in the order the system lists its interfaces; false
// when they cannot be listed.
bool ReadLocalAddresses(std::vector<uint32_t>& out) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  out.clear();
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    out.push_back(ntohl(address->sin_addr.s_addr));
  }
  freeifaddrs(list);
  return true;
}

}  // namespace

ControlManager& ControlManager::The() {
  static ControlManager manager;
  return manager;
}

ControlManager::~ControlManager() { EMsg::DebugMessage("ControlManager destructor"); }

void ControlManager::SetSleepHookForTests(SleepHook hook) { sleepHook = hook; }

void ControlManager::ResetForTests() {
  sleepHook = nullptr;
  stopRequest = false;
  ThreadKiller::m_kill = 0;
  State() = RegistrationState();
  ControlManager& manager = The();
  manager.listening = false;
  manager.gatherAllPending = false;
  manager.gatherSelectedPending = false;
}

void ControlManager::SetStopRequest() {
  stopRequest.store(true);
  ThreadKiller::m_kill.store(1);
}

bool ControlManager::GetStopRequest() const { return stopRequest.load(); }

void ControlManager::ListenForCommands() {
  OptionsManager& options = OptionsManager::The();
  if (!options.ListenEnable()) {
    ITListener::The().Shutdown();
    listening = false;
    return;
  }
  // A failure shows only in the listener's state trace.
  ITListener::The().ListenTo(options.ListenPort());
  listening = true;
}

void ControlManager::Sleep(int milliseconds, bool interruptible) {
  if (milliseconds < 0) milliseconds = 0;
  if (sleepHook) {
    sleepHook(milliseconds, interruptible);
    return;
  }
  const int steps = milliseconds / cSleepStepMilliseconds;
  const int rest = milliseconds % cSleepStepMilliseconds;
  for (int step = 0; step <= steps; ++step) {
    if (GetStopRequest()) return;
    if (interruptible && listening && ITListener::The().GetPendingMessage(nullptr)) return;
    MilliSecondSleep(static_cast<unsigned>(step < steps ? cSleepStepMilliseconds : rest));
  }
}

void ControlManager::ThrowIfMessage() {
  if (GetStopRequest() || (listening && ITListener::The().GetPendingMessage(nullptr)))
    throw ControlAction(ControlAction::cCode);
}

void ControlManager::NewMessageArrived() {
  if (InspectorInterrupterPort* port = dynamic_cast<InspectorInterrupterPort*>(AdviceListReceiver::context))
    port->ResetTooSoonTimer();
}

ControlCommand ControlManager::GetPendingCommand() {
  ControlCommand command;
  if (listening && ITListener::The().GetPendingMessage(&command)) {
    if (command.IsKnownType() && IsUnregistered()) State().needToRegister = true;
  }
  return command;
}

void ControlManager::SaveChangedSites() {
  for (SiteLoop sites; sites.Unfinished(); ++sites) {
    Site* site = sites.Current();
    if (!site->changed) continue;
    EMsg::DebugMessage("SaveChangedSites: saving site");
    // A site that cannot be written now stays changed for the next save; the others
    // are still saved.
    try {
      site->Save();
    } catch (...) {
    }
  }
  if (!ActionManager::The().IsActiveAction()) OptionsManager::The().SetActiveActionId(0);
}

void ControlManager::SetClientResetPending(bool pending) {
  State().clientResetPending = pending;
  if (pending) EMsg::DebugMessage("Client resetting.");
}

bool ControlManager::GetClientResetPending() const { return State().clientResetPending; }

void ControlManager::ForceRegister() { State().needToRegister = true; }

RetryTimer& ControlManager::FetchRetryTimer(const Instant& now) {
  RegistrationState& state = State();
  OptionsManager& options = OptionsManager::The();
  if (!state.retryTimer) {
    state.minRetrySeconds = options.GetRelaySelectMinRetryIntervalSeconds();
    state.maxRetrySeconds = options.GetRelaySelectMaxRetryIntervalSeconds();
    state.intervalSeconds = options.GetRelaySelectIntervalSeconds();
    state.retryTimer.emplace(Seconds(state.minRetrySeconds), Seconds(state.maxRetrySeconds),
                             Seconds(state.intervalSeconds), Instant::Never(), Instant::Never());
    state.settingsChecked = now;
    return *state.retryTimer;
  }
  if (now < state.settingsChecked || now - state.settingsChecked > Seconds(cRetrySettingsCheckSeconds)) {
    const uint32_t minRetry = options.GetRelaySelectMinRetryIntervalSeconds();
    const uint32_t maxRetry = options.GetRelaySelectMaxRetryIntervalSeconds();
    const uint32_t interval = options.GetRelaySelectIntervalSeconds();
    if (minRetry != state.minRetrySeconds || maxRetry != state.maxRetrySeconds || interval != state.intervalSeconds) {
      state.minRetrySeconds = minRetry;
      state.maxRetrySeconds = maxRetry;
      state.intervalSeconds = interval;
      state.retryTimer->SetRetryTimes(Seconds(minRetry), Seconds(maxRetry), Seconds(interval));
    }
    state.settingsChecked = now;
  }
  return *state.retryTimer;
}

bool ControlManager::NeedToRegister() {
  RegistrationState& state = State();
  const Instant now = Instant::Now();
  if (!state.hasRun) {
    state.lastRun = now;
    state.hasRun = true;
  }
  if (state.lastRun > now) state.needToRegister = true;  // the clock went back
  state.lastRun = now;
  if (!state.needToRegister) {
    if (IPChanged(now))
      state.needToRegister = true;
    else if (now > FetchRetryTimer(now).nextTry)
      state.needToRegister = true;
  }
  return state.needToRegister;
}

void ControlManager::Registered() {
  RegistrationState& state = State();
  state.needToRegister = false;
  state.unregistered = false;
  state.lastSuccess = Instant::Now();
  ListenForCommands();
  FetchRetryTimer(state.lastSuccess).MarkSuccess(state.lastSuccess);
}

void ControlManager::RunUnregistered() {
  RegistrationState& state = State();
  state.needToRegister = false;
  state.unregistered = true;
  state.lastFailure = Instant::Now();
  ListenForCommands();
  FetchRetryTimer(state.lastFailure).MarkFailure(state.lastFailure);
}

bool ControlManager::IsUnregistered() const { return State().unregistered; }

bool ControlManager::IPChanged(const Instant& now) {
  RegistrationState& state = State();
  // A clock set back is no reason to stop looking until it has caught up.
  if (now >= state.addressesRefreshed && now - state.addressesRefreshed < Seconds(cAddressRefreshSeconds)) return false;
  state.addressesRefreshed = now;
  std::vector<uint32_t> current;
  if (!ReadLocalAddresses(current)) return false;
  if (current == state.addresses) return false;
  state.addresses = std::move(current);
  return true;
}

void ControlManager::InitIPAddressList() { IPChanged(Instant::Now()); }

void ControlManager::GetIPAddressList(uint32_t& count, const uint32_t** addresses) const {
  if (!addresses) return;
  const RegistrationState& state = State();
  count = static_cast<uint32_t>(state.addresses.size());
  *addresses = state.addresses.empty() ? nullptr : state.addresses.data();
}
