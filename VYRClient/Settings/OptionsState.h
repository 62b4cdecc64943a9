// The module state behind OptionsManager, shared by the files that implement it. One
// object for the process (TheOptionsState); nothing outside OptionsManager touches it.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "VYRClient/Settings/OptionsManager.h"

struct OptionsState {
  // Folders and files, refreshed by their getters.
  FileLocation storagePath;
  FileLocation libPath;
  FileLocation actionMasthead;

  uint16_t listenPort = OptionsManager::cDefaultListenPort;

  // The resource settings, in milliseconds but for the percent and the seconds.
  uint32_t flushInterval = 600;
  uint32_t workIdle = 10;
  uint32_t workLowest = 20;
  uint32_t workNormal = 20;
  uint32_t slowTrickleSleep = 125;
  uint32_t sleepIdle = 480;
  uint32_t sleepLowest = 30;
  uint32_t sleepNormal = 1;
  uint32_t actionPercent = 20;

  bool highPriorityActive = false;
  bool priorityKnown = false;  // read from the process on first use
  int priority = OptionsManager::idle;

  OptionsManager::ActionLockController m_actionLockController = OptionsManager::nobody;
  std::vector<Stringy> m_omitActionLockList;
  Stringy initialActionLock;

  // Texts refreshed by their getters.
  Stringy bootTime;
  Stringy relayDomain;
  Stringy relayMastheadName;
  Stringy pathDownload;
  Stringy pathReport;
  Stringy pathRegistration;
  Stringy pathGather;
  Stringy quietStartTime;
  Stringy primaryDownloadRelay;
  Stringy secondaryDownloadRelay;

  // The server and relay URL state.
  Stringy registrationUrl;
  Stringy reportUrl;
  Stringy mirrorGatherUrl;
  Stringy mirrorDownloadUrl;
  Stringy actionSiteScheme;
  Stringy actionSitePort;
  Stringy actionSiteAddrPort;
  Stringy relaySelectAddrPort;
  Stringy relayControlServer;
  bool rootServer = false;
  bool controlViaLocal = false;
  bool downloadsFromControlServer = true;
};

OptionsState& TheOptionsState();

// The relay paths: client setting and default.
struct RelayPath {
  const char* setting;
  const char* defaultValue;
};
constexpr RelayPath cDownloadRelayPath = {"__PathToDownloadRelayUrl", "vtmirror/downloads"};
constexpr RelayPath cReportRelayPath = {"__PathToReportRelayCGI", "cgi-bin/vtmarven/PostResults.exe"};
constexpr RelayPath cRegistrationRelayPath = {"__PathToRegistrationRelayCGI", "cgi-bin/vtmarven/clientregister.exe"};
constexpr RelayPath cGatherRelayPath = {"__PathToGatherRelayCGI", "cgi-bin/vtmarven/VYRGatherMirror.exe"};

// The path's setting, or its default when the setting is absent or does not fit
// OptionsManager::cRelaySettingBytes.
Stringy ReadRelayPath(const RelayPath& path);
