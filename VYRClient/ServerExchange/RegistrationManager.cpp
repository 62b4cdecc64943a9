/*
 * Runs one registration exchange with the server over HTTP and, around it, the loop that repeats
 * it until the agent may go on. RegisterAgent calls RelaySelect, which settles on a URL and comes
 * back to RegisterOnce; that builds the query, lets TESKClientHeaderHandler collect the answer's
 * header fields, and stores the results in OptionsManager and its own fields. The server's date is
 * kept as a date plus a time mark, so it can be read between exchanges. Flags such as
 * reRegistrationRequest and timeSyncRequest, set by one call, steer the next exchange.
 */
#include "VYRClient/ServerExchange/RegistrationManager.h"

#include <strings.h>
#include <sys/time.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>

#include "Platform/System/SystemClock.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Foundation/WinVersion.h"
#include "Platform/Universe/HTTP/Transport.h"
#include "Platform/Universe/Time/TextToTime.h"
#include "Platform/Universe/URLs/URL.h"
#include "Platform/Universe/URLs/URLInfo.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/ServerExchange/RelaySelect.h"
#include "VYRClient/ServerExchange/ReportManager.h"

namespace {

constexpr const char* cDateHeader = "date:";
constexpr const char* cInvalidSequenceNumber = "Invalid Sequence Number";
constexpr int cRetryMilliseconds = 120000;
constexpr int64_t cMicrosecondsPerSecond = 1000000;
constexpr uint32_t cFirstBadPort = 65535;

std::unique_ptr<RegistrationManager>& Instance() {
  static std::unique_ptr<RegistrationManager> instance;
  return instance;
}

// The local clock to the microsecond: a whole-second clock would make the stored shift
// lose a second at some restarts.
Instant LocalNow() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return Instant::Now();
  return Instant(static_cast<int64_t>(now.tv_sec) * cMicrosecondsPerSecond + now.tv_nsec / 1000);
}

// The value of the first field of that name that starts the block or follows a CR or
// LF; false when there is none.
bool FieldValue(const char* block, const char* name, Stringy& value) {
  const size_t nameLength = std::strlen(name);
  for (const char* at = std::strstr(block, name); at != nullptr; at = std::strstr(at + 1, name)) {
    // strstr also finds the name inside a longer one, as "date:" in "x-date:", so a hit counts
    // only at the start of a line. The match is case-sensitive.
    if (at != block && at[-1] != '\r' && at[-1] != '\n') continue;
    const char* start = at + nameLength;
    while (*start == ' ' || *start == '\t') ++start;
    value = Stringy(start, static_cast<unsigned long>(std::strcspn(start, "\r\n")));
    return true;
  }
  return false;
}

enum class Field { Bad, Empty, Number };

// One reply field, read as strtoul reads base 10 (blanks, an optional "+", digits);
// `at` ends after it. A "-" or a value beyond 32 bits is no field at all rather than a
// number cut to 32 bits.
Field ReadField(const char*& at, uint32_t& value) {
  value = 0;
  const char* p = at;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (*p == '-') return Field::Bad;
  if (*p == '+') ++p;
  if (*p < '0' || *p > '9') return Field::Empty;
  uint64_t number = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    number = number * 10 + static_cast<uint64_t>(*p - '0');
    // Checked after each digit: number is at most 4294967295 before the next step, so times ten
    // plus nine still fits 64 bits however long the run of digits is.
    if (number > UINT32_MAX) return Field::Bad;
  }
  value = static_cast<uint32_t>(number);
  at = p;
  return Field::Number;
}

struct Reply {
  uint32_t computerId = 0;
  uint32_t port = 0;
  bool hasSequence = false;
  uint32_t sequence = 0;
};

// The computer id, an unused number and the port, each but the last followed by a comma;
// then optionally "," marker and, when the marker is 1, "," and the server's sequence.
bool ParseReply(const char* at, Reply& reply) {
  uint32_t unused = 0;
  // For "1234,0,8080,1,7" the result is id 1234, port 8080 and sequence 7; "1234,0,8080" is
  // accepted too and leaves hasSequence false.
  if (ReadField(at, reply.computerId) != Field::Number || *at++ != ',') return false;
  if (ReadField(at, unused) != Field::Number || *at++ != ',') return false;
  if (ReadField(at, reply.port) != Field::Number) return false;
  // An id of 0 is refused because RegisterOnce takes a stored 0 to mean that there is no id yet.
  // The port bound lets it narrow the port to 16 bits without loss.
  if (reply.computerId == 0 || reply.port == 0 || reply.port >= cFirstBadPort) return false;
  if (*at != ',') return true;
  ++at;
  uint32_t marker = 0;
  const Field markerField = ReadField(at, marker);
  if (markerField == Field::Bad) return false;
  if (markerField != Field::Number || marker != 1 || *at != ',') return true;
  ++at;
  const Field sequenceField = ReadField(at, reply.sequence);
  if (sequenceField == Field::Bad) return false;
  reply.hasSequence = sequenceField == Field::Number;
  return true;
}

bool StopRequested() { return ControlManager::The().GetStopRequest(); }

bool NeverGathered(const Site* site) {
  const Instant last = site->statistics.lastGatherTime;
  return last == Instant() || last == Instant::Never();
}

WinVersion Version(const char* text) {
  return WinVersionFromString(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(std::strlen(text)));
}

}  // namespace

TESKClientHeaderHandler::TESKClientHeaderHandler(const Stringy& agentName, const char* first, const char* second,
                                                 const char* third)
    : HeaderHandler(agentName) {
  names[0] = first ? first : "";
  names[1] = second ? second : "";
  names[2] = third ? third : "";
}

void TESKClientHeaderHandler::ProcessResponseHeader(const char* header) {
  HeaderHandler::ProcessResponseHeader(header);
  if (header == nullptr) return;
  // An empty name must be skipped: strstr finds it at the start of the block, and the first line
  // would be taken for its value.
  for (unsigned i = 0; i < cWatchedCount; ++i)
    if (names[i].GetLength() != 0) FieldValue(header, names[i].GetText(), values[i]);
  FieldValue(header, cDateHeader, date);
}

RegistrationManager::RegistrationManager() {
  long long shift = 0;
  const Instant now = LocalNow();
  // The shift is local minus server, so the server's date is local time less the shift: with a
  // stored shift of 30, a local 12:00:30 gives 12:00:00. Without a stored shift the local clock
  // stands in.
  baseServerDate = OptionsManager::The().GetLastKnownClockShift(shift) ? now - TimeInterval::Second() * shift : now;
  dateMark = TimeMark::Now();
}

RegistrationManager::~RegistrationManager() {
  // Saving goes through OptionsManager, so the object has to be destroyed while that still works.
  // ResetForTests clears the flag to get past this.
  if (!saveOnDestruction) return;
  SaveLastKnownClockShift(GetApparentServerDate());
  EMsg::DebugMessage("RegistrationManager destructor");
}

RegistrationManager& RegistrationManager::The() {
  std::unique_ptr<RegistrationManager>& instance = Instance();
  if (!instance) instance.reset(new RegistrationManager());
  return *instance;
}

void RegistrationManager::Destroy() { Instance().reset(); }

void RegistrationManager::ResetForTests() {
  std::unique_ptr<RegistrationManager>& instance = Instance();
  if (instance) instance->saveOnDestruction = false;
  instance.reset();
}

void SaveLastKnownClockShift(const Instant& serverDate) {
  // Cut toward zero: a server date is its whole second, behind the true one by up to a
  // second, so rounding would store a shift of 1 against the very clock it came from.
  const int64_t seconds = (LocalNow() - serverDate).Microseconds() / cMicrosecondsPerSecond;
  OptionsManager::The().SetLastKnownClockShift(seconds);
}

Instant RegistrationManager::GetApparentServerDate() const {
  const TimeInterval elapsed = TimeMark::Now() - dateMark;
  // dateMark belongs to whichever date is used here: the constructor sets it with baseServerDate,
  // RegisterOnce with replyServerDate. Changing a date without its mark would count the elapsed
  // time wrongly.
  return (replyServerDate != Instant() ? replyServerDate : baseServerDate) + elapsed;
}

bool RegistrationManager::RegisterOnce(const Stringy& url) {
  Stringy attempt("Attempt to register with ");
  attempt += url;
  EMsg::RelaySelect(attempt.GetText());
  SaveLastKnownClockShift(GetApparentServerDate());

  if (url.GetLength() == 0) {
    EMsg::MissingRegistrationUrl();
    return false;
  }

  OptionsManager& options = OptionsManager::The();
  const uint32_t storedId = options.ComputerId();
  const uint32_t count = options.GetRegistrationCount();
  // The number is used up before the transfer, so a retry after a failure does not send it again:
  // with 4 stored, this request carries 4 and the next one 5.
  options.SetRegistrationCount(count + 1);
  // Without an id there is nothing to invalidate, and the request falls back to RegisterMe.
  if (storedId == 0) reRegistrationRequest = false;

  Stringy request = url;
  request += "?RequestType=";
  request += reRegistrationRequest ? "InvalidateAndReRegisterMe" : "RegisterMe";
  request += "&ClientVersion=";
  request += cClientVersion;
  request += "&Body=";
  request += Stringy(static_cast<unsigned long>(storedId));
  request += "&SequenceNumber=";
  request += Stringy(static_cast<unsigned long>(count));
  // The order of the names fixes the indices used below: values[0] is the id reply, values[1] the
  // version, values[2] the status.
  TESKClientHeaderHandler hook(Stringy(cAgentName), cComputerIdHeader, cVersionHeader, cStatusHeader);

  if (ControlManager::The().GetStopRequest()) return false;
  Stringy entry("RegisterOnce: Attempting to register with '");
  entry += request;
  entry += "'";
  Log::MakeEntry(entry.GetText());

  const TransportStatus status =
      Transport::GetURL(URL(ConstData(request.GetText())), FileLocation(), hook, nullptr, nullptr, StopRequested);
  if (!status.GetSuccess()) {
    Log::MakeEntry("RegisterOnce: GetURL failed");
    return false;
  }

  // The date is taken before the status and the reply are judged, so an answer that refuses the
  // registration still updates the server clock.
  if (hook.date.GetLength() != 0) {
    try {
      // Parsed into a local first: when TextToTime throws, replyServerDate and dateMark keep their
      // earlier matching pair.
      const Instant date(TextToTime(ConstData(hook.date.GetText())));
      replyServerDate = date;
      dateMark = TimeMark::Now();
      SaveLastKnownClockShift(replyServerDate);
    } catch (...) {
      // A date that does not parse tells nothing about the server's clock.
    }
  }

  if (strcasecmp(hook.values[2].GetText(), cInvalidSequenceNumber) == 0) {
    Log::MakeEntry("RegisterOnce: Server requests invalidation of my computer id.");
    // Kept until an exchange succeeds or the stored id is 0, so the next try in
    // RegisterWithConfigurationInForce sends InvalidateAndReRegisterMe.
    reRegistrationRequest = true;
    return false;
  }

  options.SetActionLockInitial(GetApparentServerDate());

  Reply reply;
  if (!ParseReply(hook.values[0].GetText(), reply)) {
    Log::MakeEntry("RegisterOnce: Bad response format");
    return false;
  }

  if (reply.hasSequence) {
    const uint64_t server = reply.sequence;
    const uint64_t stored = options.GetReportSequenceNumber();
    // The two are in step when the stored number is the server's plus one. With 10 stored, a
    // server at 9 changes nothing, one at 12 moves the stored number to 13 and asks for a refresh,
    // and one at 5 asks for a refresh but leaves 10 in place.
    if (server >= stored) {
      options.SetReportSequenceNumber(static_cast<uint32_t>(server + 1));
      ReportManager::The().SetRefreshPending();
    } else if (server + 1 < stored) {
      ReportManager::The().SetRefreshPending();
    }
  }

  const bool idChanged = reply.computerId != storedId;
  if (idChanged) options.SetComputerId(reply.computerId);
  options.SetListenPort(static_cast<unsigned short>(reply.port));

  if (timeSyncRequest) {
    // Cleared before the clock is touched, so one request leads to one try at most, whether
    // SetSystemClock succeeds or not.
    timeSyncRequest = false;
    if (replyServerDate > Instant()) {
      EMsg::DebugMessage("Set time from registration server time + elapsed time");
      timeval time{};
      time.tv_sec = static_cast<time_t>(replyServerDate.Microseconds() / cMicrosecondsPerSecond);
      time.tv_usec = 0;
      if (!SetSystemClock(time)) EMsg::DebugMessage("Failed to set time");
    }
  }

  // A new id resets the client unless the action site exists and has never gathered; a missing
  // action site counts as needing the reset.
  if (idChanged) {
    const Site* actionSite = ActionManager::The().GetActionSite();
    if (actionSite == nullptr || !NeverGathered(actionSite)) {
      Log::MakeEntry("Computer id changed, starting client reset");
      ControlManager::The().SetClientResetPending(true);
      options.SetRegistrationCount(1);
    }
  }

  const char* version = hook.values[1].GetText();
  while (*version == ' ' || *version == '\t') ++version;
  serverVersion = Stringy(version, static_cast<unsigned long>(std::strcspn(version, " \t")));

  ControlManager::The().Registered();
  EMsg::DebugMessage("Registered");
  options.SetRegisteredBefore();

  Stringy authority;
  const URL registrationUrl{ConstData(url.GetText())};
  const URLInfo info(registrationUrl);
  if (info.HasAuthority()) authority = Stringy(info.Authority().EncodedText());
  options.SetRelayControlServer(authority.GetText());
  reRegistrationRequest = false;
  return true;
}

bool RegistrationManager::UseOldId() {
  if (!OptionsManager::The().GetRegisteredBefore()) return false;
  EMsg::Unregistered();
  ControlManager::The().RunUnregistered();
  OptionsManager::The().SetActionLockInitial(Instant::Now());
  return true;
}

bool RegistrationManager::SyncToServerTime() {
  timeSyncRequest = true;
  ControlManager::The().ForceRegister();
  return true;
}

bool RegistrationManager::NeedToTranslate() const {
  return Version(serverVersion.GetText()) < Version(cTranslateBelowVersion);
}

bool RegistrationManager::IsUploadCompatible() const {
  return Version(cUploadAboveVersion) < Version(serverVersion.GetText());
}

bool RegisterAgent(const URL& actionSiteUrl, const FileLocation& actionSiteFolder, bool /*resend*/) {
  ReportManager::The().ResetLastReportFailureTime();
  OptionsManager::The().SetRelayControlServer("");
  ControlManager& control = ControlManager::The();
  if (!control.GetStopRequest()) {
    for (;;) {
      // Renewed in each round, because the selection strikes out candidates whose address is in
      // this list.
      control.InitIPAddressList();
      if (RelaySelect(actionSiteUrl, actionSiteFolder)) return true;
      if (control.GetStopRequest()) return false;
      // An agent that registered once before leaves here after its first failed round, so only one
      // that never registered reaches the sleep.
      if (RegistrationManager::The().UseOldId()) return true;
      control.Sleep(cRetryMilliseconds, true);
      if (control.GetStopRequest()) break;
    }
  }
  EMsg::RegistrationFailed();
  return false;
}
