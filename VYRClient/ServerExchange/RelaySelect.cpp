/*
 * Decides which server or relay the agent registers with, and registers there. RelaySelect sorts
 * the computer into a case: main server, downloads only, agent alone, or agent beside a local
 * relay. The last two can go on to SelectAmongRelays, which tries candidates from the relay list
 * or the settings and falls back to the action site's server. Each choice is first written into
 * OptionsManager and then tried by RegisterWithConfigurationInForce, which reads the URL from
 * there, so that order matters. The selected and previous relay are kept in one RelaySelectState
 * for the process.
 */
#include "VYRClient/ServerExchange/RelaySelect.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Configuration/RegistryEmulation.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/HostSelector/HostSelector.h"
#include "Platform/Universe/ServiceURLs/ServiceReply.h"
#include "Platform/Universe/ServiceURLs/ServiceURL.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/RetryTimer.h"
#include "Platform/Universe/URLs/URL.h"
#include "Platform/Universe/URLs/URLInfo.h"
#include "VYRClient/Settings/ClientSettingAccessors.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/ServerExchange/RegistrationManager.h"
#include "VYRClient/ServerExchange/RelayQueries.h"
#include "VYRClient/Actions/RelevanceSubstitution.h"

namespace {

constexpr IPPort cDefaultPort = 80;
constexpr uint32_t cLargestPort = 65535;
constexpr const char* cRootServerSetting = "__Relay_Control_RootServer";
// What a relay on this computer leaves for the agent.
constexpr const char* cRelayServerKeyPath = "SOFTWARE\\Vantir\\Marven Server\\ClientRegister";
constexpr const char* cRegistrationListValue = "RegistrationList Location";
constexpr unsigned long cRegistrationListPathBytes = 2048;
constexpr const char* cExpirationAgeSetting = "_MarvenServer_ClientRegister_IsDescendantExpirationAge";
constexpr int64_t cShortestExpirationAgeSeconds = 3600;
constexpr int64_t cDefaultExpirationAgeSeconds = 259200;
constexpr uint16_t cFirstRelayPriority = 1;
constexpr uint16_t cSecondRelayPriority = 2;

HostSelectorEntry EmptyEntry() {
  HostSelectorEntry entry;
  entry.priority = 65535;
  entry.minimumDistance = HostSelectorEntry::cUnknownDistance;
  entry.maximumDistance = HostSelectorEntry::cUnknownDistance;
  return entry;
}

// `selected` is cleared at the start of each RelaySelect, while `previous` outlives it and is
// offered to the next selection. Both are set only when a candidate relay has registered, so after
// going direct or to the root `selected` stays empty.
struct RelaySelectState {
  HostSelectorEntry selected = EmptyEntry();
  HostSelectorEntry previous = EmptyEntry();
  ICMPSocketMaker socketMaker;
};

RelaySelectState& State() {
  static RelaySelectState state;
  return state;
}

// Thrown by the candidate phase's interruptor once a stop has been requested.
struct SelectionStopped {};

// Lets a stop break out of the building of the candidate list by exception; SelectAmongRelays
// catches it with everything else and then looks at the stop request itself.
class StopInterruptor : public Interruptor {
public:
  void Check() const override {
    if (ControlManager::The().GetStopRequest()) throw SelectionStopped();
  }
};

std::string Text(ConstData data) { return std::string(reinterpret_cast<const char*>(data.Start()), data.Length()); }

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
  // Microseconds become milliseconds: 30 seconds are 30000000 and turn into 30000. The upper bound
  // of 120000 keeps the cast to int within range.
  ControlManager::The().Sleep(static_cast<int>(wait.Microseconds() / 1000), true);
}

// The engine's answer to the question is the text "True".
bool EngineSaysTrue(const char* question) {
  Stringy answer;
  return RelevanceSubstitution::EvaluateRelevanceAsString(question, std::strlen(question), answer) &&
         std::strcmp(answer.GetText(), "True") == 0;
}

// The action site's port when its URL names one below 65536, else the default port.
IPPort ActionSitePort(const URLInfo& actionSite) {
  if (!actionSite.HasAuthority() || !actionSite.HasPort()) return cDefaultPort;
  try {
    // The port is checked at 32 bits before the cast, so 70000 gives the default 80 and not a
    // shortened number.
    const uint32_t port = actionSite.Port();
    return port <= cLargestPort ? static_cast<IPPort>(port) : cDefaultPort;
  } catch (const InvalidPortNumber&) {
    return cDefaultPort;
  }
}

// The relay list's first bytes; the file layer's errors pass on.
std::string ReadRelayList(const FileLocation& folder) {
  const FileReadingPath file(FileLocation(folder, cRelayListFileName));
  FileReader reader(file, 0);
  std::string bytes(cRelayListBytes, '\0');
  Buffer buffer(reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size());
  reader.ReadUntilFull(buffer);
  // A file shorter than the buffer leaves zero bytes at the end; cutting to the written length
  // keeps them from the parser. A longer file is read only up to cRelayListBytes.
  bytes.resize(buffer.WrittenLength());
  return bytes;
}

// The candidates of the configured relay URLs, by way of the reply that describes them.
std::vector<HostSelectorEntry> ConfiguredRelays(const Stringy& mastheadName, const Stringy& domain,
                                                const Interruptor& interruptor) {
  OptionsManager& options = OptionsManager::The();
  const Stringy first = options.PrimaryDownloadRelayUrl();
  const Stringy second = options.SecondaryDownloadRelayUrl();
  // The configured URLs are turned into the same reply form that the relay list has, so
  // MakeHostListFromServiceReply serves both kinds of selection. An unset URL is left out.
  std::vector<ServiceURL> urls;
  if (first.GetLength() != 0) urls.push_back(ServiceURL{ConstData(first.GetText()), cFirstRelayPriority, 0});
  if (second.GetLength() != 0) urls.push_back(ServiceURL{ConstData(second.GetText()), cSecondRelayPriority, 0});
  std::vector<unsigned char> reply(cRelayListBytes);
  Buffer out(reply.data(), reply.size());
  MakeDNSReplyFromServiceURLs(out, ConstData(mastheadName.GetText()), urls, cDefaultPort, ConstData(domain.GetText()));
  return MakeHostListFromServiceReply(ConstData(mastheadName.GetText()), ConstData(domain.GetText()), out.Written(),
                                      Instant::Now(), interruptor);
}

std::string AddressText(const HostSelectorEntry& candidate) {
  std::string text;
  for (unsigned i = 0; i < 4; ++i) {
    if (i != 0) text += '.';
    text += std::to_string(candidate.address.Octet(i));
  }
  return text + ":" + std::to_string(candidate.port);
}

// The candidate's name for the configuration: without a final "." that is its only dot,
// with ":" and the port; the address text when the name is empty or begins with a digit.
std::string CandidateHostText(const HostSelectorEntry& candidate, const std::string& addressText) {
  std::string name = candidate.name;
  // A lone final dot goes, so "relay." becomes "relay", while "relay.example." keeps its own; with
  // port 80 the results are "relay:80" and "relay.example.:80".
  if (!name.empty() && name.back() == '.' && name.find('.') == name.size() - 1) name.pop_back();
  if (name.empty() || StartsWithDigit(name)) return addressText;
  if (candidate.port != 0) name += ":" + std::to_string(candidate.port);
  return name;
}

std::unique_ptr<ICMPSocketLayer> MakeICMPSocket() {
  if (State().socketMaker) return State().socketMaker();
  return std::make_unique<SystemICMPSocket>();
}

// Tries candidates until one registers. The false return is for a stop alone: when the candidates
// run out, SelectHost leaves by exception, as do errors in reading the list or opening the socket,
// and SelectAmongRelays handles them all alike.
bool RegisterThroughCandidates(bool viaLocal, bool checkLoop, const URLInfo& actionSite, const FileLocation& folder,
                               const Stringy& mastheadName, const Stringy& domain) {
  ControlManager& control = ControlManager::The();
  OptionsManager& options = OptionsManager::The();
  const StopInterruptor interruptor;
  std::vector<HostSelectorEntry> candidates;
  if (options.GetRelaySelectAutomatic()) {
    const std::string reply = ReadRelayList(folder);
    candidates = MakeHostListFromServiceReply(ConstData(mastheadName.GetText()), ConstData(domain.GetText()),
                                              ConstData(reply.data(), reply.size()), Instant::Now(), interruptor);
  } else {
    candidates = ConfiguredRelays(mastheadName, domain, interruptor);
  }
  std::vector<IPAddress> forbidden;
  GetForbiddenAddresses(forbidden);
  // Strikes out candidates at the addresses in ControlManager's list, which RegisterAgent renews
  // before each selection.
  if (!forbidden.empty()) EraseAddresses(candidates, forbidden);

  HostSelector selector(std::move(candidates), MakeICMPSocket());
  RelaySelectState& state = State();
  while (!control.GetStopRequest()) {
    const HostSelectorEntry candidate =
        state.previous.name.empty() ? selector.SelectHost() : selector.SelectHost(state.previous);
    const std::string addressText = AddressText(candidate);
    EMsg::RelaySelect("Attempt to select", addressText.c_str());
    // Only when control goes through the local relay is the candidate asked first, and then it
    // must serve control as well as downloads. An agent on its own goes straight to the
    // registration attempt.
    if (viaLocal) {
      bool downloads = false, controlToo = false;
      if (!IsRemoteDownloadRelay(checkLoop, Stringy(addressText.c_str()), actionSite, downloads, controlToo) ||
          !controlToo)
        continue;
    }
    options.SetConfiguration(viaLocal, Stringy(CandidateHostText(candidate, addressText).c_str()));
    if (RegisterWithConfigurationInForce()) {
      state.selected = candidate;
      state.previous = candidate;
      return true;
    }
  }
  return false;
}

// The selection among candidate relays, falling back to the action site's own server.
bool SelectAmongRelays(bool viaLocal, const URLInfo& actionSite, const FileLocation& folder) {
  ControlManager& control = ControlManager::The();
  OptionsManager& options = OptionsManager::The();
  EMsg::RelaySelect(options.GetRelaySelectAutomatic() ? "Automatic selection." : "Manual selection.");
  // Decided once for the whole selection: with control going through the local relay, a recent
  // registration list makes each candidate that serves control pass the loop check.
  const bool checkLoop = RelayRegistrationListIsRecent();
  Stringy domain = options.GetRelayDomain();
  if (domain.GetLength() == 0) domain = DefaultRelayDomain(actionSite);
  Stringy mastheadName = options.GetRelayMastheadName();
  if (mastheadName.GetLength() == 0) mastheadName = DefaultRelayMastheadName(actionSite);
  if (control.GetStopRequest()) {
    EMsg::RelaySelect("Exiting.");
    return false;
  }
  try {
    if (RegisterThroughCandidates(viaLocal, checkLoop, actionSite, folder, mastheadName, domain)) return true;
  } catch (...) {
    // No list, a bad list, no ICMP socket, the candidates used up, or a stop: every way
    // out of the candidates falls back to the server.
  }
  // A stop and a plain failure arrive here alike; without this test a stopped agent would still
  // change its configuration to the root server.
  if (control.GetStopRequest()) return false;
  if (viaLocal) {
    EMsg::RelaySelect("Going indirect to root.");
    options.SetConfigurationMain(true);
  } else {
    EMsg::RelaySelect("Going direct.");
    options.SetConfigurationMain(false);
  }
  return RegisterWithConfigurationInForce();
}

}  // namespace

bool RelaySelect(const URL& actionSiteUrl, const FileLocation& actionSiteFolder) {
  RelaySelectState& state = State();
  state.selected = EmptyEntry();
  const bool root = EngineSaysTrue("exists main gather service");
  // The second question is put only when the first is not true, so a main server is never also
  // handled as a local relay.
  const bool localRelay = !root && EngineSaysTrue("exists relay service");
  OptionsManager& options = OptionsManager::The();
  if (root) {
    EMsg::RelaySelect("Main Relay");
    options.SetConfigurationRoot();
    return RegisterWithConfigurationInForce();
  }
  if (!options.GetRelayControlData()) {
    options.SetConfigurationDownloadsOnly();
    return RegisterWithConfigurationInForce();
  }
  const std::string siteText = Text(actionSiteUrl.TextWithFragment());
  SetSettingValueString(cRootServerSetting, siteText.c_str());
  const URLInfo actionSite(actionSiteUrl);
  if (!localRelay) {
    EMsg::RelaySelect("For agent only.");
    return SelectAmongRelays(false, actionSite, actionSiteFolder);
  }

  EMsg::RelaySelect("For agent with local relay.");
  // The local relay is assumed to listen on the action site's port, or on 80 when the site names
  // none.
  const Stringy local(("127.0.0.1:" + std::to_string(ActionSitePort(actionSite))).c_str());
  bool downloads = false, control = false, answered = false;
  RetryTimer timer = FreshRetryTimer();
  for (int attempt = 1; attempt <= cTries && !answered; ++attempt) {
    answered = GetRelayInfo(local, actionSite, downloads, control);
    if (!answered && attempt < cTries) WaitAfterFailure(timer);
  }
  if (!answered) {
    EMsg::RelaySelect("Local relay not responding, going direct.");
    options.SetConfigurationMain(false);
    return RegisterWithConfigurationInForce();
  }
  // This setting bars only automatic selection; a local relay with manually configured relays
  // still goes on to try them.
  if (!options.GetRelayEnableAutomaticSelect() && options.GetRelaySelectAutomatic()) {
    EMsg::RelaySelect(
        "Local relay going indirect to root(ignoring automatic due to Relay Enable Automatic Selection setting).");
    options.SetConfigurationMain(true);
    return RegisterWithConfigurationInForce();
  }
  // A local relay that serves downloads only is not used for control.
  return SelectAmongRelays(control, actionSite, actionSiteFolder);
}

// The reference is to shared state that the next RelaySelect overwrites, so a caller that needs
// the entry longer has to copy it.
const HostSelectorEntry& SelectedHostSelectorEntry() { return State().selected; }

unsigned long GetForbiddenAddressesCount() {
  uint32_t count = 0;
  const uint32_t* addresses = nullptr;
  ControlManager::The().GetIPAddressList(count, &addresses);
  return addresses ? count : 0;
}

void GetForbiddenAddresses(std::vector<IPAddress>& out) {
  uint32_t count = 0;
  const uint32_t* addresses = nullptr;
  ControlManager::The().GetIPAddressList(count, &addresses);
  out.clear();
  for (uint32_t i = 0; addresses && i < count; ++i) out.push_back(IPAddress(addresses[i]));
}

// Any missing piece, be it the path, the file or a length that fills the buffer, answers false,
// and the loop check is then left out.
bool RelayRegistrationListIsRecent() {
  char path[cRegistrationListPathBytes];
  unsigned long size = sizeof path;
  if (!GetRegString(HKEY_LOCAL_MACHINE, cRelayServerKeyPath, cRegistrationListValue, path, &size) || size == 0 ||
      size >= sizeof path)
    return false;
  FileItem list;
  if (!list.TryToGet(FileLocation(path))) return false;

  int64_t ageSeconds = cDefaultExpirationAgeSeconds;
  char age[cNumericSettingBytes];
  bool exists = false;
  if (GetSettingValueString(cExpirationAgeSetting, age, sizeof age, exists) && exists && age[0] != '\0') {
    // A configured age of 600 is raised to 3600 and one of 86400 is used as it is; a missing or
    // empty setting keeps the default.
    ageSeconds = DecimalTextToUint32(age);
    if (ageSeconds < cShortestExpirationAgeSeconds) ageSeconds = cShortestExpirationAgeSeconds;
  }
  // A modification time exactly at the limit, or one in the future, counts as recent.
  return list.ModificationTime() >= Instant::Now() - TimeInterval::Second() * ageSeconds;
}

void SetICMPSocketMakerForTests(ICMPSocketMaker maker) { State().socketMaker = std::move(maker); }

// Clears the previous relay and the socket maker too, so a test sets its maker after this call.
void ResetRelaySelectForTests() { State() = RelaySelectState(); }

bool RegisterWithConfigurationInForce() {
  Stringy url;
  OptionsManager::The().GetRegistrationUrl(url);
  RetryTimer timer = FreshRetryTimer();
  for (int attempt = 1; attempt <= cTries; ++attempt) {
    // A later try is not a mere repeat: RegisterOnce may have learned from the one before that the
    // server wants the old id invalidated, and then sends a different request.
    if (RegistrationManager::The().Register(url)) {
      EMsg::RelaySelect("Selection Complete");
      return true;
    }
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

  const bool usable = GetRelayInfo(relay, actionSite, downloads, control) && downloads;
  EMsg::DebugMessage(usable ? "Relay." : "Not a relay");
  EMsg::DebugMessage(control ? "New Relay." : "Not a new relay");

  // A relay that serves downloads only is accepted here without the loop check;
  // RegisterThroughCandidates still turns it down for want of control.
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
  // Two different relays are asked: the candidate for its own id, then the one on this machine
  // whether that id lies below it. If it does, choosing it would close a circle.
  const unsigned long id = GetIdOfRelay(relay, actionSite);
  EMsg::RelaySelect("ID of potential relay is", Stringy(id).GetText());
  // An unknown id counts as a loop, since descent cannot be checked without it.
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
  if (StartsWithDigit(host) && inet_pton(AF_INET, host.c_str(), &address) == 1) {
    const uint32_t value = ntohl(address.s_addr);
    std::string name = "VYR";
    for (int shift = 24; shift >= 0; shift -= 8) {
      if (shift != 24) name += '_';
      name += std::to_string((value >> shift) & 0xff);
    }
    return Stringy(name.c_str());
  }
  // Without a dot, find returns npos and substr keeps the whole host. A host such as
  // "1st.example", not a valid address, also ends up here and gives "1st".
  const size_t dot = host.find('.');
  return Stringy(host.substr(0, dot).c_str());
}

Stringy DefaultRelayDomain(const URLInfo& actionSite) {
  const std::string host = HostText(actionSite);
  if (StartsWithDigit(host)) return Stringy();
  const size_t dot = host.find('.');
  if (dot == std::string::npos || dot + 1 == host.size()) return Stringy();
  return Stringy(host.substr(dot + 1).c_str());
}
