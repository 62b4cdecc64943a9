/*
 * Registers the agent through the configured URL with a bounded number of tries, judges whether a
 * candidate relay can serve downloads, and derives a default relay name and domain from the action
 * site's host. The relay check runs from IsRemoteDownloadRelay, which asks the relay what it
 * serves, into IsLoop, which decides from the relay's id. The name and domain functions work on
 * the host text alone and contact nothing. No state is kept here between calls.
 */
#include "VYRClient/RelaySelect.h"

#include <arpa/inet.h>

#include <cstdint>
#include <string>

#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/RetryTimer.h"
#include "Platform/Universe/URLs/URLInfo.h"
#include "VYRClient/ControlManager.h"
#include "VYRClient/EMsg.h"
#include "VYRClient/OptionsManager.h"
#include "VYRClient/RegistrationManager.h"
#include "VYRClient/RelayQueries.h"

namespace {

std::string HostText(const URLInfo& actionSite) {
  if (!actionSite.HasAuthority()) return std::string();
  const ConstData host = actionSite.Host();
  return std::string(reinterpret_cast<const char*>(host.Start()), host.Length());
}

bool StartsWithDigit(const std::string& text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

constexpr int cTries = 3;
constexpr TimeInterval cFirstRetry = TimeInterval::Second() * 30;
constexpr TimeInterval cLongestRetry = TimeInterval::Second() * 120;

// The retry timer of one run of tries: fresh, so its first failure waits the shortest.
RetryTimer FreshRetryTimer() {
  return RetryTimer(cFirstRetry, cLongestRetry, cLongestRetry, Instant::Never(), Instant::Never());
}

// Marks the failed try and sleeps until the timer's next try, two minutes at the most;
// a stop request or a waiting command ends the sleep early.
void WaitAfterFailure(RetryTimer& timer) {
  const Instant now = Instant::Now();
  timer.MarkFailure(now);
  TimeInterval wait = timer.nextTry - now;
  if (wait > cLongestRetry) wait = cLongestRetry;
  if (wait < TimeInterval::Zero()) wait = TimeInterval::Zero();
  // Sleep is given milliseconds as an int; the clamps above keep the value between 0 and 120000,
  // so the cast cannot overflow.
  ControlManager::The().Sleep(static_cast<int>(wait.Microseconds() / 1000), true);
}

}  // namespace

bool RegisterWithConfigurationInForce() {
  Stringy url;
  OptionsManager::The().GetRegistrationUrl(url);
  RetryTimer timer = FreshRetryTimer();
  for (int attempt = 1; attempt <= cTries; ++attempt) {
    if (RegistrationManager::The().Register(url)) {
      EMsg::RelaySelect("Selection Complete");
      return true;
    }
    // No wait follows the last failure, so three tries wait at most twice.
    if (attempt < cTries) WaitAfterFailure(timer);
  }
  return false;
}

bool IsRemoteDownloadRelay(bool checkLoop, const Stringy& relay, const URLInfo& actionSite, bool& downloads,
                           bool& control) {
  Stringy checking("Checking if ");
  checking += relay;
  checking += " is a VYRRelay capable of supporting download traffic.";
  EMsg::DebugMessage(checking.GetText());

  // The order matters: downloads counts only once GetRelayInfo has succeeded.
  const bool usable = GetRelayInfo(relay, actionSite, downloads, control) && downloads;
  EMsg::DebugMessage(usable ? "Relay." : "Not a relay");
  EMsg::DebugMessage(control ? "New Relay." : "Not a new relay");

  // A usable relay without control skips the loop check even when checkLoop is set, and is
  // accepted by the last return.
  if (usable && control && checkLoop) {
    EMsg::RelaySelect("Recent relay checking for loop.");
    if (!IsLoop(relay, actionSite)) {
      EMsg::RelaySelect("Accepting non-loop relay.");
      return true;
    }
    EMsg::RelaySelect("Rejecting relay because it would introduce a loop.");
    return false;
  }
  return usable;
}

bool IsLoop(const Stringy& relay, const URLInfo& actionSite) {
  const unsigned long id = GetIdOfRelay(relay, actionSite);
  EMsg::RelaySelect("ID of potential relay is", Stringy(id).GetText());
  // An id of 0 counts as a loop, so a relay that cannot be identified is turned down without
  // asking about descent.
  if (id == 0) return true;
  if (!IsDencendant(id, actionSite)) {
    EMsg::RelaySelect("This relay is not a decendant.  Accepting.");
    return false;
  }
  EMsg::RelaySelect("This relay is a decendant.  Rejecting.");
  return true;
}

Stringy DefaultRelayMastheadName(const URLInfo& actionSite) {
  const std::string host = HostText(actionSite);
  in_addr address{};
  // The digit test alone is not enough: a name that merely begins with a digit fails inet_pton and
  // is cut at its first dot below.
  if (StartsWithDigit(host) && inet_pton(AF_INET, host.c_str(), &address) == 1) {
    // Host byte order puts the first octet in the top eight bits, so shifts of 24, 16, 8 and 0
    // yield the octets as written: 10, 1, 2 and 3 give "VYR10_1_2_3".
    const uint32_t value = ntohl(address.s_addr);
    std::string name = "VYR";
    for (int shift = 24; shift >= 0; shift -= 8) {
      if (shift != 24) name += '_';
      name += std::to_string((value >> shift) & 0xff);
    }
    return Stringy(name.c_str());
  }
  const size_t dot = host.find('.');
  // Without a dot, find returns npos and substr takes the whole host, which also covers the empty
  // one.
  return Stringy(host.substr(0, dot).c_str());
}

Stringy DefaultRelayDomain(const URLInfo& actionSite) {
  const std::string host = HostText(actionSite);
  if (StartsWithDigit(host)) return Stringy();
  const size_t dot = host.find('.');
  if (dot == std::string::npos || dot + 1 == host.size()) return Stringy();
  return Stringy(host.substr(dot + 1).c_str());
}
