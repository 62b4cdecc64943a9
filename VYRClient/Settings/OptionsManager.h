// OptionsManager: the agent's one place for options. The rest of the agent asks it, never
// the settings file, for the agent values stored in the GlobalOptions section, for the
// client settings that tune it (each read with its range and default, repaired in the
// file when bad), for the derived process priority and work and sleep budgets, for the
// action lock, and for the server and relay URLs (their state and builders). The object
// holds nothing: its state is module-level and lives for the process. Texts and locations
// handed out by reference stay valid until the next call of the same getter. Main thread
// only; the settings file below it has no lock.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Time/Instant.h"

class URL;

class OptionsManager {
public:
  // Who controls the action lock.
  enum ActionLockController : uint32_t { client = 0, console = 1, nobody = 2 };
  // The process priority states.
  enum Priority : int { lowest = 0, idle = 1, normal = 2 };

  static constexpr const char* cGlobalOptionsKeyPath = "Software\\Vantir\\MarvenClient\\GlobalOptions";
  static constexpr const char* cDefaultStoragePath = "/var/opt/VYRClient";
  static constexpr const char* cDefaultLibPath = "/opt/VYRClient/VYRLib";
  static constexpr const char* cActionMastheadVariable = "VYRClientActionMastheadPath";
  static constexpr uint16_t cDefaultListenPort = 6603;
  // Stored ports from here up are ignored.
  static constexpr uint32_t cFirstIgnoredListenPort = 65535;
  // The clamp of a computed sleep, in milliseconds.
  static constexpr uint32_t cMaxSleepAdjustMilliseconds = 1000;
  // Nice values of the three priorities.
  static constexpr int cLowestNice = 10;
  static constexpr int cIdleNice = 5;
  static constexpr int cNormalNice = 0;
  // Buffers the relay path and relay server settings are read into, NUL included; a
  // value that does not fit counts as absent.
  static constexpr unsigned long cRelaySettingBytes = 1024;
  // The quiet start time's buffer, NUL included; a longer value reads as empty.
  static constexpr unsigned long cQuietStartTimeBytes = 6;
  // The buffer each action-lock text is built in, NUL included.
  static constexpr unsigned long cLockTextBytes = 64;

  static OptionsManager& The();
  // Writes "OptionsManager destructor" to the debug trace.
  ~OptionsManager();
  OptionsManager(const OptionsManager&) = delete;
  OptionsManager& operator=(const OptionsManager&) = delete;

  // Puts the module state back as at start-up (the priority is read from the process
  // again on its next use). For tests only.
  static void ResetForTests();

  // Resource budgets and priority. Work and sleep are milliseconds.
  uint32_t GetWorkIdle() const;
  uint32_t GetWorkLowest() const;
  uint32_t GetWorkNormal() const;
  uint32_t GetSleepIdle() const;
  uint32_t GetSleepLowest() const;
  uint32_t GetSleepNormal() const;
  uint32_t GetSlowTrickleSleep() const;
  uint32_t GetActionPercent() const;
  uint32_t GetFlushWorkingSetSeconds() const;
  uint32_t GetMaxSleepAdjust() const { return cMaxSleepAdjustMilliseconds; }
  int GetPriority();
  // Sets the process's nice value for the priority (0 lowest, 2 normal, else idle).
  void SetPriority(int priority);
  void SetHighPriorityActive(bool active);
  bool GetHighPriorityActive() const;
  // The work and sleep budgets of the current priority scaled by the action percent;
  // work is at least 1.
  uint32_t GetActionWork();
  uint32_t GetActionSleep();
  // Re-reads the settings file when it changed and the nine resource settings.
  void RefreshRealtimeControls();

  // Folders and files.
  const FileLocation& StoragePath();
  const FileLocation& LibPath();
  // The file named by VYRClientActionMastheadPath; without it a line on standard error
  // and the location as it was.
  const FileLocation& ActionMasthead();
  // Copies the new file over the configured one when it is another; false when the copy
  // fails.
  bool SetActionMasthead(const FileLocation& newFile);
  FileLocation GetRevocationLocation();

  // Stored agent values.
  bool GetLastKnownClockShift(long long& seconds);
  void SetLastKnownClockShift(const long long& seconds);
  // The stored "ListenPort" is read while the cached port is the default; a stored 0 or
  // a value from cFirstIgnoredListenPort up is ignored.
  unsigned short ListenPort();
  void SetListenPort(unsigned short port);
  bool ListenEnable();
  bool GatherManualOnly();
  void SetGatherManualOnly(bool manualOnly);
  bool GatherOnlyDuringUserPeriod();
  uint32_t GatherUserPeriodStart();
  uint32_t GatherUserPeriodEnd();
  uint32_t ComputerId();
  void SetComputerId(uint32_t id);
  uint32_t GetRegistrationCount();
  void SetRegistrationCount(uint32_t count);
  // Whether a registration has ever succeeded on this computer ("RegisteredBefore"):
  // kept across restarts and client resets, so the agent may run on with its old id.
  bool GetRegisteredBefore();
  void SetRegisteredBefore();
  uint32_t GetReportSequenceNumber();
  void SetReportSequenceNumber(uint32_t number);
  uint32_t GetActiveActionId();
  void SetActiveActionId(uint32_t id);
  // Null when absent.
  const char* GetBootTime();
  void SetBootTime(const char* text);

  int AskToConnect() const { return 0; }
  void TransferOldActionLock() {}

  // Client settings.
  uint32_t GetRelaySelectIntervalSeconds();
  uint32_t GetRelaySelectMinRetryIntervalSeconds();
  uint32_t GetRelaySelectMaxRetryIntervalSeconds();
  uint32_t GetResistFailureIntervalSeconds();
  const Stringy& GetRelayDomain();
  const Stringy& GetRelayMastheadName();
  bool GetRelayEnableAutomaticSelect();
  bool GetRelaySelectAutomatic();
  bool GetRelayControlData();
  const Stringy& PathToDownloadRelayUrl();
  const Stringy& PathToReportRelayCGI();
  const Stringy& PathToRegistrationRelayCGI();
  const Stringy& PathToGatherRelayCGI();
  uint32_t MinimumReportInterval();
  uint32_t GetDownloadRetryMinutes();
  uint32_t GetDownloadRetryLimit();
  uint32_t GetDownloadChannelThreshold();
  uint32_t GetDownloadLimitBytesPerSecond();
  uint32_t GetDownloadInactivityTimeout();
  bool GetDownloadDirectOnFail();
  bool DownloadMirrorBypass();
  bool GetQuietEnable();
  const Stringy& GetQuietStartTime();
  uint32_t GetQuietSeconds();

  // Action lock.
  void SetActionLockController(const char* name);
  ActionLockController GetActionLockController() const;
  void SetActionLockOmitSite(const char* site);
  void ResetActionLockOmit();
  // Names compare exactly, case included.
  bool GetActionLockOmitSite(const char* site) const;
  void SetActionLockInitialMastheadValue(const char* text);
  // Stores the masthead's initial lock state only when no lock state is stored.
  void SetActionLockInitial(const Instant& now);
  // The zero instant: locked with no end; LockUnlocked(): unlocked; else the end.
  bool GetActionLockExpireDate(Instant& expiry);
  bool SetActionLockExpireDate(const Instant& expiry, const Instant& effective);
  static constexpr Instant LockNoEnd() { return Instant(0); }
  static constexpr Instant LockUnlocked() { return Instant(1); }

  // Server and relay URLs.
  void SetActionSiteInfo(const URL& actionSiteUrl);
  void SetRegistrationUrl(const Stringy& url);
  void SetReportUrl(const Stringy& url);
  void SetMirrorGatherUrl(const Stringy& url);
  void SetMirrorDownloadUrl(const Stringy& url);
  const Stringy& MirrorDownloadUrl() const;
  // Keeps the authority with a trailing "/" unless it is empty.
  void SetRelayControlServer(const char* authority);
  const Stringy& RelayControlServer() const;
  void SetDownloadsFromControlServer(bool fromControlServer);
  bool GetDownloadsFromControlServer() const;
  void SetConfigurationRoot();
  void SetConfigurationMain(bool viaLocal);
  void SetConfigurationDownloadsOnly();
  void SetConfiguration(bool viaLocal, const Stringy& relayAddrPort);
  // Also tells a relay on this computer where to forward, through client settings.
  void GetRegistrationUrl(Stringy& out);
  void BuildReportUrl(Stringy& out) const;
  void BuildGatherUrl(bool isActionSite, ConstData siteUrl, Stringy& out) const;
  void BuildUploadParentRelay(Stringy& out) const;
  void BuildLocalDownloadRelayUrl(Stringy& out) const;
  const Stringy& PrimaryDownloadRelayUrl();
  const Stringy& SecondaryDownloadRelayUrl();
  void SetPrimaryDownloadRelayUrl(const Stringy& url);
  void SetSecondaryDownloadRelayUrl(const Stringy& url);

private:
  OptionsManager();
};
