// The small questions the agent puts to a relay's registration program: whether it serves
// downloads and control, which computer id it has, and whether a computer lies below the
// relay on this machine. Each is one GET on the calling thread that ends early when the
// agent is asked to stop; every failure becomes the negative answer and a client-log entry.
#pragma once

#include "ConstData.h"

class URLInfo;

// Clears both flags, then asks the relay for its version. A relay without a gather URL
// serves downloads only; one whose gather URL is the action site's (ignoring case) serves
// both. False when the relay cannot be asked or gathers from another site.
bool GetRelayInfo(const ConstData& relay, const URLInfo& actionSite, bool& downloads, bool& control);

// The relay's computer id; 0 when the address is empty or the relay does not tell it.
unsigned long GetIdOfRelay(const ConstData& relay, const URLInfo& actionSite);

// Whether the computer lies below the relay on 127.0.0.1 (at the action site's port when it
// names one). Only an explicit "false" answers false: an unreachable relay answers true.
bool IsDencendant(unsigned long id, const URLInfo& actionSite);
