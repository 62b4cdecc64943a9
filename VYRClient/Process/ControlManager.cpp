#include "VYRClient/Process/ControlManager.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

#include "Platform/RelevanceEvaluation/InspectorInterrupterPort.h"
#include "Platform/Universe/Basics/UniqueHandles.h"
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

// The descriptor a stop request is written to, so that a wait under way ends at once
// whichever thread the signal came to; -1 until the first sleep opens it.
std::atomic<int> stopWakeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the wake descriptor");

// Owns the wake descriptor; it is unpublished before it is closed at exit.
struct StopWake {
  UniqueFd fd;
  ~StopWake() { stopWakeFd.store(-1); }
};

// The wake descriptor, opened on first use; -1 when none can be had.
int StopWakeDescriptor() {
  static StopWake wake;
  if (!wake.fd) {
    wake.fd.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    stopWakeFd.store(wake.fd.Get());
  }
  return wake.fd.Get();
}

// Empties the wake descriptor, so that only a later stop request makes it readable.
void DrainStopWake() {
  const int fd = stopWakeFd.load();
  eventfd_t count = 0;
  if (fd != -1) eventfd_read(fd, &count);
}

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
  DrainStopWake();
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
  const int fd = stopWakeFd.load();
  if (fd == -1) return;
  const int saved = errno;
  eventfd_write(fd, 1);  // async-signal-safe: one write(2)
  errno = saved;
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
  using Clock = std::chrono::steady_clock;
  const int wake = StopWakeDescriptor();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  ITListener& listener = ITListener::The();
  bool readable = false;  // the last wait found the socket readable
  for (;;) {
    if (GetStopRequest()) return;
    const bool commands = interruptible && listening;
    // The socket is read only when the wait says it holds something: an idle sleep
    // makes no receive call.
    if (commands && (listener.HasPendingCommand() || (readable && listener.GetPendingMessage(nullptr)))) return;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return;
    // Rounded up: a wait that ended a little early would only come round again at once.
    int64_t left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd waits[2] = {};
    nfds_t count = 0;
    if (wake != -1)
      waits[count++] = pollfd{wake, POLLIN, 0};
    else if (left > cSleepStepMilliseconds)
      left = cSleepStepMilliseconds;  // without the wake descriptor a stop is seen between steps
    const int socket = commands ? listener.Descriptor() : -1;
    pollfd* socketWait = nullptr;
    if (socket != -1) {
      socketWait = &waits[count];
      waits[count++] = pollfd{socket, POLLIN, 0};
    }
    // Interrupted, woken or timed out alike: the checks above decide.
    const bool waited = poll(waits, count, static_cast<int>(left)) > 0;
    readable = waited && socketWait && socketWait->revents != 0;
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
