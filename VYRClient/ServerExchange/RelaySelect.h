// The relay choice made before every registration attempt: through whom the agent talks to
// its server. This computer may be the root server, run a relay of its own, or be an agent
// only; candidate relays come from the relay list published with the action site or from
// the configured relay URLs, ordered by priority and network distance. RelaySelect sets
// the configuration and ends with a registration through it. Main thread only; the waits
// go through ControlManager::Sleep.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/HostSelector/HostSelectorEntry.h"
#include "Platform/Universe/HostSelector/ICMPSocketLayer.h"
#include "Platform/Universe/IP/IPAddress.h"

class FileLocation;
class URL;
class URLInfo;

// The relay list file in the action site's content folder, and how much of it is read.
constexpr const char* cRelayListFileName = "Relays.dat";
constexpr unsigned long cRelayListBytes = 32768;

// Chooses the path to the server and registers through it; true when that registration
// succeeded. A stop request ends it with false.
bool RelaySelect(const URL& actionSiteUrl, const FileLocation& actionSiteFolder);

// The candidate through which the last selection registered; the empty entry (no name,
// priority 65535, distances 255) when it went some other way.
const HostSelectorEntry& SelectedHostSelectorEntry();

// This computer's own addresses, as the control state last saw them: never candidates.
unsigned long GetForbiddenAddressesCount();
void GetForbiddenAddresses(std::vector<IPAddress>& out);

// Whether the relay list of a relay on this computer is recent: the file its setting names
// exists and is younger than the descendant expiration age (at least an hour, three days
// when unset).
bool RelayRegistrationListIsRecent();

// For tests: where the selection's distance probes go (the system's raw ICMP socket while
// unset), and forgetting the previous relay. ResetRelaySelectForTests clears both.
using ICMPSocketMaker = std::function<std::unique_ptr<ICMPSocketLayer>()>;
void SetICMPSocketMakerForTests(ICMPSocketMaker maker);
void ResetRelaySelectForTests();

// Asks the relay what it serves. Usable means it answered and serves downloads; one that
// also serves control is, when checkLoop is set, accepted only when it is not a loop.
bool IsRemoteDownloadRelay(bool checkLoop, const Stringy& relay, const URLInfo& actionSite, bool& downloads,
                           bool& control);

// Whether choosing the relay would make a loop: its id cannot be learned, or it lies
// below the relay on this machine.
bool IsLoop(const Stringy& relay, const URLInfo& actionSite);

// From the action site's host: "VYR" and the octets joined by "_" for an address, the
// host itself for a single label, else its first label; empty without an authority.
Stringy DefaultRelayMastheadName(const URLInfo& actionSite);
// The host after its first "."; empty without an authority, for an address, for a single
// label and when that "." ends the host.
Stringy DefaultRelayDomain(const URLInfo& actionSite);

// Registers through the configuration in force (OptionsManager::GetRegistrationUrl), up
// to three tries with a backing-off wait of at most two minutes between them.
bool RegisterWithConfigurationInForce();
