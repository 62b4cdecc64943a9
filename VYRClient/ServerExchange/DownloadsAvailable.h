// Whether a relay already holds an action's files, asked before the action starts. The
// first relay that answers yes is written into the action's DownloadConfiguration, which
// its download job then asks for each file's URL. Each check is one GET on the calling
// thread that ends early when the agent is asked to stop.
#pragma once

#include "DownloadManager/DownloadConfiguration.h"
#include "Platform/Universe/Basics/Stringy.h"

// Tries the local download relay alone when there is one, else the primary and secondary
// relays and the masthead's mirror in turn, until one answers at all: a relay that cannot
// be reached or answers 5xx lets the next be asked. True with the relay configured, or,
// when direct downloads on failure are allowed and no relay answered, true with no relay.
bool DownloadsAvailable(unsigned long actionId, DownloadConfiguration& configuration);

// GETs relay + "/" + id + "/0": a one-byte body means the relay has the files. mayGoOn is
// set first, and cleared when the relay answered with a status outside 500-599.
bool CheckRelayDownloadsAvailable(unsigned long actionId, const Stringy& relayUrl, bool& mayGoOn);
