/*
 * Asks relays in turn whether they hold an action's files and records the first that does in the
 * action's configuration. DownloadsAvailable picks the order, Found configures a relay that said
 * yes, and CheckRelayDownloadsAvailable makes the request and reads the answer from the size of
 * the reply. The mayGoOn flag links the steps: each check that runs sets it anew, and once it is
 * false neither another relay nor a direct download is considered.
 */
#include "VYRClient/ServerExchange/DownloadsAvailable.h"

#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/HTTP/Transport.h"
#include "Platform/Universe/URLs/URL.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/ServerExchange/RegistrationManager.h"
#include "VYRClient/Settings/OptionsManager.h"

namespace {

constexpr const char* cTemporaryTag = "tkc";
constexpr int64_t cAvailableReplyBytes = 1;  // the relay's "yes": a body of exactly one byte

bool StopRequested() { return ControlManager::The().GetStopRequest(); }

Stringy ActionIdText(unsigned long actionId) {
  Stringy text(" (action id ");
  text += Stringy(actionId);
  text += ")";
  return text;
}

// Checks one relay; available: configures it.
bool Found(unsigned long actionId, const Stringy& relayUrl, bool& mayGoOn, DownloadConfiguration& configuration) {
  if (!CheckRelayDownloadsAvailable(actionId, relayUrl, mayGoOn)) return false;
  configuration.SetMirrorUrl(relayUrl, actionId);
  return true;
}

}  // namespace

bool CheckRelayDownloadsAvailable(unsigned long actionId, const Stringy& relayUrl, bool& mayGoOn) {
  mayGoOn = true;
  // An unset relay counts as one that gave no answer: mayGoOn stays true and the next source gets
  // its turn.
  if (relayUrl.GetLength() == 0) return false;

  // For action 42 the path added to the relay's URL is "/42/0".
  Stringy url = relayUrl;
  url += "/";
  url += Stringy(actionId);
  url += "/0";

  FileLocation reply;
  try {
    FileUtilities::MakeTemporaryFileLocation(reply, cTemporaryTag);
  } catch (const FileIOError&) {
    Log::MakeEntry("DownloadsAvailable: Error making temporary file");
    return false;
  }
  Log::MakeEntry(("DownloadsAvailable: checking for '" + url + "'").GetText());
  TESKClientHeaderHandler hook(Stringy(RegistrationManager::cAgentName), nullptr, nullptr, nullptr);
  const TransportStatus status =
      Transport::GetURL(URL(ConstData(url.GetText())), reply, hook, nullptr, nullptr, StopRequested);
  // Any answer but a server error is the relay's word; only 5xx or none lets the search go on.
  if (hook.httpStatus != 0 && (hook.httpStatus < 500 || hook.httpStatus > 599)) mayGoOn = false;

  FileItem item;
  // The length must be read before the reply is deleted below. A reply file that cannot be found
  // gives -1, which never matches the expected size.
  const int64_t length = item.TryToGet(reply) ? item.Length() : -1;
  try {
    FileUtilities::ForceNonexistence(reply);
  } catch (const FileIOError&) {
  }

  const Stringy action = ActionIdText(actionId);
  // Both tests are needed: a one-byte body from a failed transfer is no yes, and neither is a
  // successful reply of another size.
  if (status.GetSuccess() && length == cAvailableReplyBytes) {
    Log::MakeEntry(("DownloadsAvailable: true" + action).GetText());
    EMsg::ActionDebugMessage(static_cast<uint32_t>(actionId), "DownloadAvailable(true)");
    return true;
  }
  Log::MakeEntry(("DownloadsAvailable: false" + action).GetText());
  EMsg::ActionDebugMessage(static_cast<uint32_t>(actionId), "DownloadAvailable(false)");
  return false;
}

bool DownloadsAvailable(unsigned long actionId, DownloadConfiguration& configuration) {
  OptionsManager& options = OptionsManager::The();
  bool mayGoOn = true;
  // An unregistered agent asks no relay; mayGoOn is then still true, so the direct download
  // setting alone decides.
  if (!ControlManager::The().IsUnregistered()) {
    Stringy local;
    options.BuildLocalDownloadRelayUrl(local);
    // A local relay is the only source asked when there is one.
    if (local.GetLength() != 0) return Found(actionId, local, mayGoOn, configuration);

    // A relay that answers 404 clears mayGoOn and ends the search with false; one that answers 503
    // leaves it set, and the secondary is asked.
    if (mayGoOn && Found(actionId, options.PrimaryDownloadRelayUrl(), mayGoOn, configuration)) return true;
    if (mayGoOn && Found(actionId, options.SecondaryDownloadRelayUrl(), mayGoOn, configuration)) return true;
    if (mayGoOn && !options.DownloadMirrorBypass() &&
        Found(actionId, options.MirrorDownloadUrl(), mayGoOn, configuration))
      return true;
  }
  if (options.GetDownloadDirectOnFail() && mayGoOn) {
    // The empty URL with id 0 configures the action without a relay.
    configuration.SetMirrorUrl(Stringy(), 0);
    return true;
  }
  return false;
}
