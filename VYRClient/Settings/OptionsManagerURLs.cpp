// The server and relay URL state of OptionsManager and the URLs built from it.
#include <cstring>

#include "Platform/Universe/URLs/URL.h"
#include "Platform/Universe/URLs/URLInfo.h"
#include "VYRClient/Settings/ClientSettingAccessors.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/Settings/OptionsState.h"

namespace {

// Each relay has its own client setting, while the automatic-select setting both carries the mode
// and lends its date to relay writes.
constexpr const char* cPrimaryRelaySetting = "__RelayServer1";
constexpr const char* cSecondaryRelaySetting = "__RelayServer2";
constexpr const char* cAutomaticSelectSetting = "__RelaySelect_Automatic";
constexpr const char* cLocalAddress = "127.0.0.1";

// scheme "://127.0.0.1", and ":" and the action site's port when it has one.
Stringy Local(const OptionsState& state) {
  Stringy local = state.actionSiteScheme;
  local += "://";
  local += cLocalAddress;
  if (state.actionSitePort.GetLength() != 0) {
    local += ":";
    local += state.actionSitePort;
  }
  return local;
}

// The authority goes in exactly as given. An action site or relay address has no closing slash, so
// callers add "/" before a path; the control server already has one, so they add none.
Stringy SchemeAndAuthority(const OptionsState& state, const Stringy& authority) {
  Stringy text = state.actionSiteScheme;
  text += "://";
  text += authority;
  return text;
}

void AutomaticRelayUrls(OptionsManager& options) {
  if (!options.GetRelaySelectAutomatic()) return;
  const OptionsState& state = TheOptionsState();
  Stringy primary = SchemeAndAuthority(state, state.relaySelectAddrPort);
  primary += "/";
  primary += options.PathToDownloadRelayUrl();
  primary += "/";
  options.SetPrimaryDownloadRelayUrl(primary);
  options.SetSecondaryDownloadRelayUrl(Stringy());
}

// The setting is read again on each call; the cache only gives the returned reference something to
// point at. A later read or write of the same relay therefore changes the text seen through an
// earlier reference. A failed read empties the cache.
const Stringy& ReadRelayServer(const char* name, Stringy& cache) {
  char buffer[OptionsManager::cRelaySettingBytes];
  bool exists = false;
  if (GetSettingValueString(name, buffer, sizeof buffer, exists)) {
    cache = buffer;
  } else {
    cache = Stringy();
    if (exists) SetSettingValueString(name, "");  // too long to be a relay: erased
  }
  return cache;
}

void WriteRelayServer(const char* name, const Stringy& url, Stringy& cache) {
  char date[OptionsManager::cRelaySettingBytes];
  bool exists = false;
  // The relay takes over the date of the automatic-select setting when that date can be read;
  // otherwise no date is written here.
  if (GetSettingDateString(cAutomaticSelectSetting, date, sizeof date, exists)) SetSettingDateString(name, date);
  cache = url;
  SetSettingValueString(name, url.GetText());
}

}  // namespace

// Must run before a configuration that copies actionSiteAddrPort. A scheme or port missing from
// the URL, or a port that is not valid, leaves the stored one as it was, whereas the host and port
// text is cleared first and never carries over from an earlier URL.
void OptionsManager::SetActionSiteInfo(const URL& actionSiteUrl) {
  OptionsState& state = TheOptionsState();
  URLInfo info(actionSiteUrl);
  if (info.HasScheme()) state.actionSiteScheme = Stringy(info.Scheme());
  if (info.HasAuthority() && info.HasPort()) {
    try {
      state.actionSitePort = Stringy(static_cast<unsigned long>(info.Port()));
    } catch (const InvalidPortNumber&) {
    }
  }
  state.actionSiteAddrPort = Stringy();
  if (info.HasAuthority()) {
    // The user information ends just before the "@", so the + 1 steps over it: "user:pw@host:8080"
    // leaves "host:8080". The new start and the old end must point into the same URL text.
    ConstData authority = info.Authority().EncodedText();
    // Host and port only: credentials written into the URL go into no URL built here.
    if (info.HasUserInfo()) authority = ConstData(info.UserInfo().EncodedText().End() + 1, authority.End());
    state.actionSiteAddrPort = Stringy(authority);
  }
}

void OptionsManager::SetRegistrationUrl(const Stringy& url) { TheOptionsState().registrationUrl = url; }
void OptionsManager::SetReportUrl(const Stringy& url) { TheOptionsState().reportUrl = url; }
void OptionsManager::SetMirrorGatherUrl(const Stringy& url) { TheOptionsState().mirrorGatherUrl = url; }
void OptionsManager::SetMirrorDownloadUrl(const Stringy& url) { TheOptionsState().mirrorDownloadUrl = url; }
const Stringy& OptionsManager::MirrorDownloadUrl() const { return TheOptionsState().mirrorDownloadUrl; }

// Null counts as empty. "host:8080" is stored as "host:8080/" and "host:8080/" stays as it is, so
// report and gather paths can follow directly. Empty stays empty, because the builders test the
// length to see whether there is a control server.
void OptionsManager::SetRelayControlServer(const char* authority) {
  const char* text = authority ? authority : "";
  EMsg::RelaySelect("Setting control server", text);
  Stringy& server = TheOptionsState().relayControlServer;
  server = text;
  const size_t length = strlen(text);
  if (length != 0 && text[length - 1] != '/') server += "/";
}

const Stringy& OptionsManager::RelayControlServer() const { return TheOptionsState().relayControlServer; }

void OptionsManager::SetDownloadsFromControlServer(bool fromControlServer) {
  TheOptionsState().downloadsFromControlServer = fromControlServer;
}

bool OptionsManager::GetDownloadsFromControlServer() const { return TheOptionsState().downloadsFromControlServer; }

// Both relay settings are emptied here whether or not selection is automatic. controlViaLocal is
// set too, since BuildLocalDownloadRelayUrl looks at that flag and not at rootServer.
void OptionsManager::SetConfigurationRoot() {
  OptionsState& state = TheOptionsState();
  state.rootServer = true;
  state.controlViaLocal = true;
  state.relaySelectAddrPort = Stringy();
  state.downloadsFromControlServer = true;
  SetPrimaryDownloadRelayUrl(Stringy());
  SetSecondaryDownloadRelayUrl(Stringy());
}

void OptionsManager::SetConfigurationMain(bool viaLocal) {
  OptionsState& state = TheOptionsState();
  state.rootServer = false;
  state.controlViaLocal = viaLocal;
  // This is a copy: a later SetActionSiteInfo does not reach it until a configuration is set
  // again.
  state.relaySelectAddrPort = state.actionSiteAddrPort;
  state.downloadsFromControlServer = true;
  AutomaticRelayUrls(*this);
}

void OptionsManager::SetConfigurationDownloadsOnly() {
  OptionsState& state = TheOptionsState();
  state.rootServer = false;
  state.controlViaLocal = false;
  state.relaySelectAddrPort = state.actionSiteAddrPort;
  // With this flag off, BuildLocalDownloadRelayUrl gives an empty text, though an automatic
  // primary relay is still built from the action site.
  state.downloadsFromControlServer = false;
  AutomaticRelayUrls(*this);
}

void OptionsManager::SetConfiguration(bool viaLocal, const Stringy& relayAddrPort) {
  OptionsState& state = TheOptionsState();
  state.rootServer = false;
  state.controlViaLocal = viaLocal;
  // Expects host and port alone, since the URL builders put the scheme before it and a slash after
  // it.
  state.relaySelectAddrPort = relayAddrPort;
  state.downloadsFromControlServer = true;
  AutomaticRelayUrls(*this);
}

void OptionsManager::GetRegistrationUrl(Stringy& out) {
  const OptionsState& state = TheOptionsState();
  const Stringy& path = PathToRegistrationRelayCGI();
  // The root is tested first, because SetConfigurationRoot turns on controlViaLocal as well and
  // would otherwise be taken for a child that has a parent.
  if (state.rootServer) {
    out = Local(state) + "/" + path;
    EMsg::RelaySelect("Attempting to register via local root.");
    SetSettingValueString("__Relay_Control_Server1", "");
    SetSettingValueString("__Relay_Control_Server2", "");
  } else if (state.controlViaLocal) {
    // The request itself goes to the local address; the parent is only recorded in the first
    // control server setting, as scheme and authority without a path.
    const Stringy parent = SchemeAndAuthority(state, state.relaySelectAddrPort);
    out = Local(state) + "/" + path;
    EMsg::RelaySelect("Attempting to register via local relay to potential parent.", parent.GetText());
    SetSettingValueString("__Relay_Control_Server1", parent.GetText());
    SetSettingValueString("__Relay_Control_Server2", "");
  } else {
    out = SchemeAndAuthority(state, state.relaySelectAddrPort) + "/" + path;
    EMsg::RelaySelect("Attempting to register via with parent.", out.GetText());
  }
}

// A control server takes precedence over the report URL set by SetReportUrl, which is used whole,
// with no path added.
void OptionsManager::BuildReportUrl(Stringy& out) const {
  const OptionsState& state = TheOptionsState();
  if (state.relayControlServer.GetLength() == 0) {
    out = state.reportUrl;
    return;
  }
  // The control server ends in "/" already.
  out = SchemeAndAuthority(state, state.relayControlServer) + ReadRelayPath(cReportRelayPath);
}

// The control server comes first, then the mirror, then the site itself. The action site skips the
// mirror, so without a control server it is gathered from its own URL. The site's URL is appended
// unchanged after "?url=".
void OptionsManager::BuildGatherUrl(bool isActionSite, ConstData siteUrl, Stringy& out) const {
  const OptionsState& state = TheOptionsState();
  if (state.relayControlServer.GetLength() != 0) {
    out = SchemeAndAuthority(state, state.relayControlServer) + ReadRelayPath(cGatherRelayPath) + "?url=";
    out += siteUrl;
  } else if (!isActionSite && state.mirrorGatherUrl.GetLength() != 0) {
    out = state.mirrorGatherUrl + "?url=";
    out += siteUrl;
  } else {
    out = Stringy(siteUrl);
  }
}

void OptionsManager::BuildUploadParentRelay(Stringy& out) const {
  const OptionsState& state = TheOptionsState();
  out = SchemeAndAuthority(
      state, state.relayControlServer.GetLength() != 0 ? state.relayControlServer : state.actionSiteAddrPort);
  if (out.GetLength() != 0 && out[out.GetLength() - 1] == '/') out = out.Left(static_cast<long>(out.GetLength() - 1));
}

void OptionsManager::BuildLocalDownloadRelayUrl(Stringy& out) const {
  const OptionsState& state = TheOptionsState();
  if (!state.downloadsFromControlServer) {
    out = Stringy();
    return;
  }
  const Stringy path = ReadRelayPath(cDownloadRelayPath);
  if (!state.controlViaLocal)
    out = SchemeAndAuthority(state, state.relaySelectAddrPort) + "/" + path;
  else
    out = Local(state) + "/" + path;
}

const Stringy& OptionsManager::PrimaryDownloadRelayUrl() {
  return ReadRelayServer(cPrimaryRelaySetting, TheOptionsState().primaryDownloadRelay);
}

const Stringy& OptionsManager::SecondaryDownloadRelayUrl() {
  return ReadRelayServer(cSecondaryRelaySetting, TheOptionsState().secondaryDownloadRelay);
}

void OptionsManager::SetPrimaryDownloadRelayUrl(const Stringy& url) {
  WriteRelayServer(cPrimaryRelaySetting, url, TheOptionsState().primaryDownloadRelay);
}

void OptionsManager::SetSecondaryDownloadRelayUrl(const Stringy& url) {
  WriteRelayServer(cSecondaryRelaySetting, url, TheOptionsState().secondaryDownloadRelay);
}
