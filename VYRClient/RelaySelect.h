// Pieces of the relay choice: registering through the configuration in force, whether a candidate relay serves
// downloads (and control) without closing a loop back through this machine's own relay, and the relay masthead name and
// domain an action site implies when the settings name none.
#pragma once

#include "Platform/Universe/Basics/Stringy.h"

class URLInfo;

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
