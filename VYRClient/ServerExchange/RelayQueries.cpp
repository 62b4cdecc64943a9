/*
 * Puts questions to a relay's registration program as single GET requests and reads the answers
 * from the response headers. Each question builds its URL with ProgramUrl, sends it through Ask
 * and finds the result in the TESKClientHeaderHandler it passed. The relay selection uses
 * GetRelayInfo to judge a relay, then GetIdOfRelay and IsDencendant together to keep relays from
 * forming a loop. Their failure values differ, but each leads the caller to refuse the relay.
 */
#include "VYRClient/ServerExchange/RelayQueries.h"

#include <strings.h>

#include "Platform/Masthead/ConstDataToUint32.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/HTTP/Transport.h"
#include "Platform/Universe/URLs/URL.h"
#include "Platform/Universe/URLs/URLInfo.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/ServerExchange/RegistrationManager.h"

namespace {

constexpr const char* cStatusHeader = "x-vantir-teskclient-status:";
constexpr const char* cGatherUrlHeader = "x-sorvel-site-gather-url:";
constexpr const char* cComputerIdHeader = "x-vantir-teskclient-getcomputerid-result:";
constexpr const char* cDescendantHeader = "x-vantir-teskclient-isdescendant-result:";

bool StopRequested() { return ControlManager::The().GetStopRequest(); }

// scheme://authority/<registration program>?query
Stringy ProgramUrl(const URLInfo& actionSite, const ConstData& authority, const char* query) {
  // The scheme comes from the action site whichever relay is asked; only the authority changes.
  Stringy url(actionSite.HasScheme() ? Stringy(actionSite.Scheme()) : Stringy());
  url += "://";
  url += authority;
  url += "/";
  url += OptionsManager::The().PathToRegistrationRelayCGI();
  url += "?";
  url += query;
  return url;
}

void LogChecking(const char* who, const Stringy& url) {
  Stringy entry(who);
  entry += ": checking '";
  entry += url;
  entry += "'";
  Log::MakeEntry(entry.GetText());
}

// The GET with its answer headers collected; false when the transfer failed.
bool Ask(const Stringy& url, TESKClientHeaderHandler& hook) {
  const TransportStatus status =
      Transport::GetURL(URL(ConstData(url.GetText())), FileLocation(), hook, nullptr, nullptr, StopRequested);
  return status.GetSuccess();
}

}  // namespace

bool GetRelayInfo(const ConstData& relay, const URLInfo& actionSite, bool& downloads, bool& control) {
  downloads = false;
  control = false;
  if (relay.Length() == 0) return false;

  const Stringy url = ProgramUrl(actionSite, relay, "RequestType=Version");
  LogChecking("GetRelayInfo", url);
  // values[0] will hold the status and values[1] the gather URL; the null name leaves the third
  // slot unwatched.
  TESKClientHeaderHandler hook(Stringy(RegistrationManager::cAgentName), cStatusHeader, cGatherUrlHeader, nullptr);
  // A completed transfer is not proof of a relay: an answer without the status header counts as a
  // failure too.
  if (!Ask(url, hook) || hook.values[0].GetLength() == 0) {
    Log::MakeEntry("GetRelayInfo: GetURL failed");
    return false;
  }
  const Stringy& gather = hook.values[1];
  // Returns true with control still false, so a caller that needs control has to test that flag as
  // well.
  if (gather.GetLength() == 0) {
    downloads = true;
    Log::MakeEntry("GetRelayInfo: Downloads = true, Control = false");
    return true;
  }
  const Stringy site(actionSite.TextWithFragment());
  if (strcasecmp(gather.GetText(), site.GetText()) == 0) {
    downloads = true;
    control = true;
    Log::MakeEntry("GetRelayInfo: Downloads = true, Control = true");
    return true;
  }
  Log::MakeEntry("GetRelayInfo: Mismatched gather url");
  return false;
}

// 0 doubles as the failure value, which IsLoop takes as a reason to refuse the relay.
unsigned long GetIdOfRelay(const ConstData& relay, const URLInfo& actionSite) {
  if (relay.Length() == 0) {
    Log::MakeEntry("GetIdOfRelay: Empty address");
    return 0;
  }
  const Stringy url = ProgramUrl(actionSite, relay, "RequestType=GetComputerID");
  LogChecking("GetIdOfRelay", url);
  TESKClientHeaderHandler hook(Stringy(RegistrationManager::cAgentName), cComputerIdHeader, nullptr, nullptr);
  if (!Ask(url, hook)) {
    Log::MakeEntry("GetIdOfRelay: GetURL failed");
    return 0;
  }
  const Stringy& id = hook.values[0];
  if (id.GetLength() == 0) {
    Log::MakeEntry("GetIdOfRelay: Missing computer id header");
    return 0;
  }
  Stringy entry("GetIdOfRelay: id = ");
  entry += id;
  Log::MakeEntry(entry.GetText());
  return ConstDataToUint32(ConstData(id.GetText()));
}

bool IsDencendant(unsigned long id, const URLInfo& actionSite) {
  Stringy authority("127.0.0.1");
  if (actionSite.HasAuthority() && actionSite.HasPort()) {
    // The port as the site writes it, colon included.
    const ConstData whole(actionSite.Authority().EncodedText());
    const ConstData host(actionSite.Host());
    authority += ConstData(host.End(), whole.End());
  }
  Stringy query("RequestType=IsDescendant&ComputerID=");
  query += Stringy(id);
  const Stringy url = ProgramUrl(actionSite, authority, query.GetText());
  LogChecking("IsDencendant", url);
  TESKClientHeaderHandler hook(Stringy(RegistrationManager::cAgentName), cDescendantHeader, nullptr, nullptr);
  // The question goes to the relay on this machine, not to the candidate; when it cannot answer,
  // true makes IsLoop refuse the candidate rather than risk a loop.
  if (!Ask(url, hook)) {
    Log::MakeEntry("IsDencendant: GetURL failed");
    return true;
  }
  const Stringy& answer = hook.values[0];
  if (answer.GetLength() == 0) {
    Log::MakeEntry("IsDencendant: Missing decendant header");
    return true;
  }
  if (strcasecmp(answer.GetText(), "false") == 0) {
    Log::MakeEntry("IsDencendant: returning false");
    return false;
  }
  Log::MakeEntry("IsDencendant: returning true");
  return true;
}
