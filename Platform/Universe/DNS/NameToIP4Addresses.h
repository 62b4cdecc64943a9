// The system's host-name lookup for IPv4 addresses, for SRV targets a reply gives no
// address for.
#pragma once

#include <vector>

#include "Platform/Universe/Basics/ConstCString.h"
#include "Platform/Universe/IP/IPAddress.h"

namespace UnixPlatform {

// Every IPv4 address the system's lookup gives for the name, in its order; empty when
// the name does not resolve. A single final "." (as in "localhost.") is dropped first.
// Never throws for a failed lookup.
std::vector<IPAddress> NameToIP4Addresses(ConstCString name);

}  // namespace UnixPlatform
