/*
 * Answers for the agent's options from two stores, the GlobalOptions section and the client
 * settings, with one OptionsState as the memory behind them. The nine resource settings are cached
 * by RefreshRealtimeControls, so an edit to the file shows in them after the next refresh, while
 * getters built on Numeric, Boolean and Text look their setting up on every call. Getters that
 * return a reference put the value into the state first and hand out that member. The cached
 * priority picks which work and sleep figures are scaled into the action budgets. The action lock
 * is a client setting whose text is a date or one of two reserved words.
 */
#include "VYRClient/Settings/OptionsManager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <sys/resource.h>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/CheckedArithmetic.h"
#include "Platform/Universe/Configuration/ConfigurationImplementation.h"
#include "Platform/Universe/Configuration/RegistryEmulation.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Time/TextToTime.h"
#include "Platform/Universe/Time/TimeObject.h"
#include "VYRClient/Settings/ClientSettingAccessors.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Settings/OptionsState.h"
#include "VYRClient/Settings/SettingsManager.h"

namespace {

constexpr const char* cLockStateSetting = "__LockState";

// Applies no range and repairs nothing, unlike Numeric below: whatever number is stored is what
// the caller gets.
uint32_t ReadGlobalNumber(const char* name, uint32_t defaultValue) {
  uint32_t value = defaultValue;
  if (!GetRegUint32(HKEY_LOCAL_MACHINE, OptionsManager::cGlobalOptionsKeyPath, name, &value)) return defaultValue;
  return value;
}

void WriteGlobalNumber(const char* name, uint32_t value) {
  SetRegUint32(HKEY_LOCAL_MACHINE, OptionsManager::cGlobalOptionsKeyPath, name, value);
}

// The stored path, or the default when it is absent or empty.
void ReadGlobalPath(const char* name, const char* defaultPath, FileLocation& out) {
  char* stored = nullptr;
  // The null test must stand before the look at the first character. An empty path counts as
  // absent, so the default folder is used instead of an empty location.
  if (GetRegString(HKEY_LOCAL_MACHINE, OptionsManager::cGlobalOptionsKeyPath, name, &stored) && stored && *stored)
    out = MakeFileLocation(stored);
  else
    out = MakeFileLocation(defaultPath);
}

// The result of the read is dropped because `value` ends up right in both cases, stored number or
// default. As the read repairs a bad setting, a getter built on this can write to the settings
// file.
uint32_t Numeric(const char* name, uint32_t minimum, uint32_t maximum, uint32_t defaultValue) {
  uint32_t value = defaultValue;
  GetSettingValueNumeric(name, value, minimum, maximum, defaultValue);
  return value;
}

bool Boolean(const char* name, bool defaultValue) {
  bool value = defaultValue;
  GetSettingValueBoolean(name, value, defaultValue);
  return value;
}

// A text setting read into a buffer of `capacity` bytes; absent or too long gives the
// default.
void Text(const char* name, unsigned long capacity, const char* defaultValue, Stringy& out) {
  char buffer[OptionsManager::cRelaySettingBytes];
  // Keeps a larger request inside the array. A smaller capacity acts as a length limit: the text
  // may have at most capacity - 1 characters.
  if (capacity > sizeof buffer) capacity = sizeof buffer;
  bool exists = false;
  if (GetSettingValueString(name, buffer, capacity, exists))
    out = buffer;
  else
    out = defaultValue;
}

// The RFC 822 text of the instant in UTC, or "true" and "false" for the two reserved
// lock instants when `reserved` is set; false when it does not fit the buffer.
bool LockText(const Instant& instant, bool reserved, char (&text)[OptionsManager::cLockTextBytes]) {
  const char* fixed = nullptr;
  // `reserved` is set for the expiry and not for the effective date, so a zero effective date is
  // written as a date and not as "true".
  if (reserved && instant == OptionsManager::LockNoEnd()) fixed = "true";
  if (reserved && instant == OptionsManager::LockUnlocked()) fixed = "false";
  try {
    // Buffer is given 63 of the 64 bytes; the last is held back for the NUL written at Current,
    // which has room even when the text fills the rest.
    Buffer out(text, sizeof text - 1);
    if (fixed)
      out << ConstData(fixed);
    else
      out << TimeObject(instant, TimeZone(0));
    *out.Current() = 0;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Made on first use, at the latest inside the OptionsManager constructor. It is therefore complete
// before that object is and is destroyed after it.
OptionsState& TheOptionsState() {
  static OptionsState state;
  return state;
}

OptionsManager& OptionsManager::The() {
  static OptionsManager options;
  return options;
}

OptionsManager::OptionsManager() {
  // The constructor lowers the process to idle priority before anything else, then fills the
  // resource cache, so whoever gets the object from The() finds the budgets already read.
  SetPriority(idle);
  RefreshRealtimeControls();
}

OptionsManager::~OptionsManager() { EMsg::DebugMessage("OptionsManager destructor"); }

// The constructor does not run again, so the resource figures are those of a new OptionsState
// until RefreshRealtimeControls is called.
void OptionsManager::ResetForTests() { TheOptionsState() = OptionsState(); }

uint32_t OptionsManager::GetWorkIdle() const { return TheOptionsState().workIdle; }
uint32_t OptionsManager::GetWorkLowest() const { return TheOptionsState().workLowest; }
uint32_t OptionsManager::GetWorkNormal() const { return TheOptionsState().workNormal; }
uint32_t OptionsManager::GetSleepIdle() const { return TheOptionsState().sleepIdle; }
uint32_t OptionsManager::GetSleepLowest() const { return TheOptionsState().sleepLowest; }
uint32_t OptionsManager::GetSleepNormal() const { return TheOptionsState().sleepNormal; }
uint32_t OptionsManager::GetSlowTrickleSleep() const { return TheOptionsState().slowTrickleSleep; }
uint32_t OptionsManager::GetActionPercent() const { return TheOptionsState().actionPercent; }
uint32_t OptionsManager::GetFlushWorkingSetSeconds() const { return TheOptionsState().flushInterval; }

int OptionsManager::GetPriority() {
  OptionsState& state = TheOptionsState();
  if (!state.priorityKnown) {
    // -1 is a valid nice value as well as the error result, so errno is cleared first and tells
    // the two apart. A real error counts as nice 0, which is normal.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0) nice = 0;
    // Whole bands map to a priority: 10 and up is lowest, 5 to 9 idle, below 5 normal, negative
    // values included. A process started with nice 7 is idle, one with 3 is normal.
    state.priority = nice >= cLowestNice ? lowest : nice < cIdleNice ? normal : idle;
    state.priorityKnown = true;
  }
  return state.priority;
}

void OptionsManager::SetPriority(int priority) {
  OptionsState& state = TheOptionsState();
  // Compares priorities, not nice values: a process at nice 7 already counts as idle and is not
  // moved to 5. The call also fills the cache on first use.
  if (GetPriority() == priority) return;
  // A number outside the enumeration is treated as idle.
  const int nice = priority == lowest ? cLowestNice : priority == normal ? cNormalNice : cIdleNice;
  if (setpriority(PRIO_PROCESS, 0, nice) == 0)
    state.priority = priority;
  else
    state.priority = nice == cLowestNice ? lowest : nice == cNormalNice ? normal : idle;
}

void OptionsManager::SetHighPriorityActive(bool active) { TheOptionsState().highPriorityActive = active; }
bool OptionsManager::GetHighPriorityActive() const { return TheOptionsState().highPriorityActive; }

uint32_t OptionsManager::GetActionWork() {
  const OptionsState& state = TheOptionsState();
  const int priority = GetPriority();
  const uint32_t work = priority == lowest ? state.workLowest : priority == normal ? state.workNormal : state.workIdle;
  // Multiplied before the division, which would otherwise round small figures to 0. With the
  // defaults at idle priority, 10 * 20 / 100 gives 2 ms; a work of 1 gives 0 and is raised to 1
  // below. The largest product, 500 * 99, is far from overflowing.
  const uint32_t budget = work * state.actionPercent / 100;
  return budget == 0 ? 1 : budget;
}

uint32_t OptionsManager::GetActionSleep() {
  const OptionsState& state = TheOptionsState();
  const int priority = GetPriority();
  const uint32_t sleep = priority == lowest   ? state.sleepLowest
                         : priority == normal ? state.sleepNormal
                                              : state.sleepIdle;
  // May be 0, unlike the work budget: the default normal sleep of 1 ms at 20 percent gives 0, the
  // idle one 480 * 20 / 100 = 96. The largest product, 3600000 * 99 = 356400000, fits in 32 bits.
  return sleep * state.actionPercent / 100;
}

void OptionsManager::RefreshRealtimeControls() {
  // Must precede the reads, which would otherwise fill the cache from the old contents.
  ReparseConfigFile();
  OptionsState& state = TheOptionsState();
  // The last three arguments are minimum, maximum and default. The state is assigned in every
  // case, so a setting removed from the file goes back to its default instead of keeping the
  // cached number.
  GetSettingValueNumeric("_VYRClient_Resource_WorkIdle", state.workIdle, 1, 500, 10);
  GetSettingValueNumeric("_VYRClient_Resource_SleepIdle", state.sleepIdle, 1, 3600000, 480);
  GetSettingValueNumeric("_VYRClient_Resource_WorkLowest", state.workLowest, 1, 500, 20);
  GetSettingValueNumeric("_VYRClient_Resource_SleepLowest", state.sleepLowest, 1, 3600000, 30);
  GetSettingValueNumeric("_VYRClient_Resource_WorkNormal", state.workNormal, 1, 500, 20);
  GetSettingValueNumeric("_VYRClient_Resource_SlowTrickleSleep", state.slowTrickleSleep, 1, 1000, 125);
  GetSettingValueNumeric("_VYRClient_Resource_SleepNormal", state.sleepNormal, 1, 3600000, 1);
  GetSettingValueNumeric("_VYRClient_Resource_ActionPercent", state.actionPercent, 1, 99, 20);
  // Of the nine, the one that accepts 0.
  GetSettingValueNumeric("_VYRClient_Resource_FlushWorkingSetSeconds", state.flushInterval, 0, 86400, 600);
}

const FileLocation& OptionsManager::StoragePath() {
  // Looked up again on every call and stored in the state, because the caller gets a reference; an
  // earlier reference sees the new path too.
  ReadGlobalPath("StoragePath", cDefaultStoragePath, TheOptionsState().storagePath);
  return TheOptionsState().storagePath;
}

const FileLocation& OptionsManager::LibPath() {
  ReadGlobalPath("LibPath", cDefaultLibPath, TheOptionsState().libPath);
  return TheOptionsState().libPath;
}

const FileLocation& OptionsManager::ActionMasthead() {
  FileLocation& masthead = TheOptionsState().actionMasthead;
  const char* path = getenv(cActionMastheadVariable);
  if (!path) {
    fputs("VYRClientActionMastheadPath must be set\n", stderr);
    return masthead;
  }
  // While the variable is set, its path replaces whatever location the state held, including one
  // recorded by SetActionMasthead.
  masthead = MakeFileLocation(path);
  return masthead;
}

bool OptionsManager::SetActionMasthead(const FileLocation& newFile) {
  const FileLocation configured = ActionMasthead();
  // Nothing to do when both are the same file, and copying a file over itself is avoided.
  if (newFile == configured) return true;
  try {
    FileUtilities::ForceCopyFile(newFile, configured);
  } catch (...) {
    return false;
  }
  // Recorded after the copy has succeeded; a failed copy leaves the state with the configured
  // location.
  TheOptionsState().actionMasthead = newFile;
  return true;
}

FileLocation OptionsManager::GetRevocationLocation() {
  // Before a :: the name StoragePath means the class, not the method of the same name, since
  // lookup there passes over functions.
  return FileLocation(StoragePath::GetGlobalLocation(), StoragePath::cRESERVED_FILENAME_REVOCATIONSTORE);
}

bool OptionsManager::GetLastKnownClockShift(long long& seconds) {
  // A local of the exact type the registry call takes: int64_t and long long can be different
  // types, whose pointers do not convert. It also leaves `seconds` untouched when nothing is
  // stored.
  int64_t value = 0;
  if (!GetRegInt64(HKEY_LOCAL_MACHINE, cGlobalOptionsKeyPath, "LastKnownClockShift", &value)) return false;
  seconds = value;
  return true;
}

void OptionsManager::SetLastKnownClockShift(const long long& seconds) {
  SetRegInt64(HKEY_LOCAL_MACHINE, cGlobalOptionsKeyPath, "LastKnownClockShift", seconds);
}

unsigned short OptionsManager::ListenPort() {
  OptionsState& state = TheOptionsState();
  // Once a port other than the default is cached, the store is no longer asked. A stored 7000 is
  // taken over on the first call and kept; a stored 70000 is passed over, 6603 is returned, and
  // the next call looks again.
  if (state.listenPort == cDefaultListenPort) {
    const uint32_t stored = ReadGlobalNumber("ListenPort", cDefaultListenPort);
    // 0 would bind whatever port the system picks, where no server can reach it.
    if (stored != 0 && stored < cFirstIgnoredListenPort) state.listenPort = static_cast<uint16_t>(stored);
  }
  return state.listenPort;
}

void OptionsManager::SetListenPort(unsigned short port) {
  // Both copies are needed. With the state alone, setting 6603 would make ListenPort read the
  // store and bring back an older number.
  TheOptionsState().listenPort = port;
  WriteGlobalNumber("ListenPort", port);
}

bool OptionsManager::ListenEnable() { return Boolean("_VYRClient_Comm_ListenEnable", true); }

// In GlobalOptions any number but 0 means true, whereas the client settings read through Boolean
// accept 0 and 1.
bool OptionsManager::GatherManualOnly() { return ReadGlobalNumber("GatherManualOnly", 0) != 0; }
void OptionsManager::SetGatherManualOnly(bool manualOnly) { WriteGlobalNumber("GatherManualOnly", manualOnly ? 1 : 0); }
bool OptionsManager::GatherOnlyDuringUserPeriod() { return ReadGlobalNumber("GatherOnlyDuringUserPeriod", 0) != 0; }
uint32_t OptionsManager::GatherUserPeriodStart() { return ReadGlobalNumber("GatherUserPeriodStart", 21600); }
uint32_t OptionsManager::GatherUserPeriodEnd() { return ReadGlobalNumber("GatherUserPeriodEnd", 79200); }
uint32_t OptionsManager::ComputerId() { return ReadGlobalNumber("ComputerId", 0); }

void OptionsManager::SetComputerId(uint32_t id) {
  WriteGlobalNumber("ComputerId", id);
  EMsg::DebugMessage("Computer ID", Stringy(id).GetText());
}

uint32_t OptionsManager::GetRegistrationCount() { return ReadGlobalNumber("RegCount", 0); }
void OptionsManager::SetRegistrationCount(uint32_t count) { WriteGlobalNumber("RegCount", count); }
bool OptionsManager::GetRegisteredBefore() { return ReadGlobalNumber("RegisteredBefore", 0) != 0; }
void OptionsManager::SetRegisteredBefore() { WriteGlobalNumber("RegisteredBefore", 1); }
// Without a stored number the sequence begins at 1, not at 0 like the registration count.
uint32_t OptionsManager::GetReportSequenceNumber() { return ReadGlobalNumber("ReportSequenceNumber", 1); }
void OptionsManager::SetReportSequenceNumber(uint32_t number) { WriteGlobalNumber("ReportSequenceNumber", number); }
uint32_t OptionsManager::GetActiveActionId() { return ReadGlobalNumber("LastActiveActionId", 0); }
void OptionsManager::SetActiveActionId(uint32_t id) { WriteGlobalNumber("LastActiveActionId", id); }

const char* OptionsManager::GetBootTime() {
  OptionsState& state = TheOptionsState();
  char* stored = nullptr;
  if (!GetRegString(HKEY_LOCAL_MACHINE, cGlobalOptionsKeyPath, "BootTime", &stored) || !stored) return nullptr;
  state.bootTime = stored;
  // Points into the state's text, which the next call that finds an entry replaces.
  return state.bootTime.GetText();
}

void OptionsManager::SetBootTime(const char* text) {
  SetRegString(HKEY_LOCAL_MACHINE, cGlobalOptionsKeyPath, "BootTime", text ? text : "");
}

uint32_t OptionsManager::GetRelaySelectIntervalSeconds() {
  // The limit of 31536000 seconds is 365 days and the default of 21600 is six hours. A stored
  // 40000000 is above the limit, so 21600 is returned and written over it.
  return Numeric("_VYRClient_RelaySelect_IntervalSeconds", 0, 31536000, 21600);
}
uint32_t OptionsManager::GetRelaySelectMinRetryIntervalSeconds() {
  return Numeric("_VYRClient_RelaySelect_MinRetryIntervalSeconds", 0, 31536000, 60);
}
uint32_t OptionsManager::GetRelaySelectMaxRetryIntervalSeconds() {
  return Numeric("_VYRClient_RelaySelect_MaxRetryIntervalSeconds", 0, 31536000, 7200);
}
uint32_t OptionsManager::GetResistFailureIntervalSeconds() {
  // The limit here is six hours, not a year; the default is ten minutes.
  return Numeric("_VYRClient_RelaySelect_ResistFailureIntervalSeconds", 0, 21600, 600);
}

const Stringy& OptionsManager::GetRelayDomain() {
  Text("_VYRClient_Relay_SelectDomain", cRelaySettingBytes, "", TheOptionsState().relayDomain);
  return TheOptionsState().relayDomain;
}

const Stringy& OptionsManager::GetRelayMastheadName() {
  Text("_VYRClient_Relay_SelectMastheadName", cRelaySettingBytes, "", TheOptionsState().relayMastheadName);
  return TheOptionsState().relayMastheadName;
}

bool OptionsManager::GetRelayEnableAutomaticSelect() {
  return Boolean("_VYRClient_Relay_EnableAutomaticSelection", false);
}
bool OptionsManager::GetRelaySelectAutomatic() { return Boolean("__RelaySelect_Automatic", false); }
bool OptionsManager::GetRelayControlData() { return Boolean("_VYRClient_Relay_ControlData", true); }

// Returns by value and leaves the keeping to the caller; the four getters below store the result
// in their own state member.
Stringy ReadRelayPath(const RelayPath& path) {
  Stringy value;
  Text(path.setting, OptionsManager::cRelaySettingBytes, path.defaultValue, value);
  return value;
}

const Stringy& OptionsManager::PathToDownloadRelayUrl() {
  // The assignment yields the state's member, and that is what the reference is bound to.
  // Returning the result of ReadRelayPath directly would leave the caller with a reference to a
  // destroyed temporary. The same holds for the three getters that follow.
  return TheOptionsState().pathDownload = ReadRelayPath(cDownloadRelayPath);
}

const Stringy& OptionsManager::PathToReportRelayCGI() {
  return TheOptionsState().pathReport = ReadRelayPath(cReportRelayPath);
}

const Stringy& OptionsManager::PathToRegistrationRelayCGI() {
  return TheOptionsState().pathRegistration = ReadRelayPath(cRegistrationRelayPath);
}

const Stringy& OptionsManager::PathToGatherRelayCGI() {
  return TheOptionsState().pathGather = ReadRelayPath(cGatherRelayPath);
}

uint32_t OptionsManager::MinimumReportInterval() { return Numeric("_VYRClient_Report_MinimumInterval", 0, 3600, 15); }
uint32_t OptionsManager::GetDownloadRetryMinutes() { return Numeric("_VYRClient_Download_RetryMinutes", 0, 480, 1); }
uint32_t OptionsManager::GetDownloadRetryLimit() { return Numeric("_VYRClient_Download_RetryLimit", 0, 100, 6); }
uint32_t OptionsManager::GetDownloadChannelThreshold() {
  return Numeric("_VYRClient_Download_ChannelThreshold", 0, 100000000, 500000);
}
uint32_t OptionsManager::GetDownloadLimitBytesPerSecond() {
  return Numeric("_VYRClient_Download_LimitBytesPerSecond", 0, cMaximumU32, 0);
}
uint32_t OptionsManager::GetDownloadInactivityTimeout() {
  return Numeric("_VYRClient_Download_InactivityTimeout", 0, cMaximumU32, 300);
}
bool OptionsManager::GetDownloadDirectOnFail() { return Boolean("_VYRClient_Download_DirectOnFail", false); }
bool OptionsManager::DownloadMirrorBypass() { return Boolean("_VYRClient_Download_MirrorBypass", false); }
bool OptionsManager::GetQuietEnable() { return Boolean("_VYRClient_Resource_QuietEnable", false); }

const Stringy& OptionsManager::GetQuietStartTime() {
  // Six bytes hold five characters, as in "22:30". The text is not checked to be a time here.
  Text("_VYRClient_Resource_QuietStartTime", cQuietStartTimeBytes, "", TheOptionsState().quietStartTime);
  return TheOptionsState().quietStartTime;
}

uint32_t OptionsManager::GetQuietSeconds() { return Numeric("_VYRClient_Resource_QuietSeconds", 0, cMaximumU32, 0); }

void OptionsManager::SetActionLockController(const char* name) {
  // Stays nobody for null and for any name but the two known ones.
  ActionLockController controller = nobody;
  const char* stored = "nobody";
  if (name && strcasecmp(name, "client") == 0) {
    controller = client;
    stored = "client";
  } else if (name && strcasecmp(name, "console") == 0) {
    controller = console;
    stored = "console";
  }
  // The state gets the enumeration value and the store the lower-case word, so "Console" is saved
  // as "console". GetActionLockController answers from the state and does not read the store.
  TheOptionsState().m_actionLockController = controller;
  SetRegString(HKEY_LOCAL_MACHINE, cGlobalOptionsKeyPath, "ActionLockController", stored);
}

OptionsManager::ActionLockController OptionsManager::GetActionLockController() const {
  return TheOptionsState().m_actionLockController;
}

void OptionsManager::SetActionLockOmitSite(const char* site) {
  // Null is ignored, and a site already listed is not added twice.
  if (!site || GetActionLockOmitSite(site)) return;
  TheOptionsState().m_omitActionLockList.push_back(Stringy(site));
}

void OptionsManager::ResetActionLockOmit() { TheOptionsState().m_omitActionLockList.clear(); }

bool OptionsManager::GetActionLockOmitSite(const char* site) const {
  if (!site) return false;
  for (const Stringy& omitted : TheOptionsState().m_omitActionLockList)
    if (omitted == site) return true;
  return false;
}

// Held in memory until SetActionLockInitial turns it into an instant.
void OptionsManager::SetActionLockInitialMastheadValue(const char* text) { TheOptionsState().initialActionLock = text; }

void OptionsManager::SetActionLockInitial(const Instant& now) {
  // Empty or "off" means unlocked and "on" locked with no end, in either case of letters. Other
  // text is taken as a number and added to `now`, scaled by 1000000; the cast comes before the
  // multiplication because 3600 already gives 3600000000, more than a 32-bit int holds.
  const Stringy& text = TheOptionsState().initialActionLock;
  Instant value = LockUnlocked();
  if (text.GetLength() == 0 || strcasecmp(text.GetText(), "off") == 0)
    value = LockUnlocked();
  else if (strcasecmp(text.GetText(), "on") == 0)
    value = LockNoEnd();
  else
    value = now + TimeInterval(static_cast<int64_t>(ConfigurationImplementation::AtoI(text.GetText())) * 1000000);
  Instant stored;
  // An existing lock wins over the initial one. The read also fails for a stored text that is
  // empty, too long or not a date, and the initial value then replaces it.
  if (!GetActionLockExpireDate(stored)) SetActionLockExpireDate(value, Instant(0));
}

bool OptionsManager::GetActionLockExpireDate(Instant& expiry) {
  char text[cLockTextBytes];
  bool exists = false;
  if (!GetSettingValueString(cLockStateSetting, text, sizeof text, exists) || text[0] == 0) return false;
  // The counterpart of LockText: the reserved words are tried before the date, and here their case
  // does not matter.
  if (strcasecmp(text, "true") == 0) {
    expiry = LockNoEnd();
    return true;
  }
  if (strcasecmp(text, "false") == 0) {
    expiry = LockUnlocked();
    return true;
  }
  try {
    // A text that cannot be read as a date throws before the assignment, so `expiry` keeps its old
    // value when false is returned.
    expiry = Instant(TextToTime(ConstData(text)));
    return true;
  } catch (...) {
    return false;
  }
}

bool OptionsManager::SetActionLockExpireDate(const Instant& expiry, const Instant& effective) {
  char value[cLockTextBytes];
  char effectiveText[cLockTextBytes];
  // Both texts are built before anything is stored, so a failure leaves the present lock as it is.
  // An expiry equal to Instant(0) or Instant(1) is written as its reserved word, never as a date.
  if (!LockText(expiry, true, value) || !LockText(effective, false, effectiveText)) return false;
  const std::string keyPath = std::string(cClientSettingsKeyPath) + cLockStateSetting;
  // Value and effective date are handed over in one call, with the key path in the form without
  // the root name; the setters in ClientSettingAccessors write one of the two at a time.
  return SettingsManager::The().SetSetting(keyPath.c_str(), value, effectiveText);
}
