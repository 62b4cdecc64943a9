/*
 * Asks the system resolver for a name's IPv4 addresses; a failed lookup gives an empty list.
 */
#include "Platform/Universe/DNS/NameToIP4Addresses.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "Platform/Universe/Foundation/SystemUtilities.h"

namespace UnixPlatform {

std::vector<IPAddress> NameToIP4Addresses(ConstCString name) {
  std::string copy = name.Text();
  const size_t dot = copy.find('.');
  // Only a first dot that is also the last character is dropped: "localhost." loses it, "a.b."
  // keeps it.
  if (dot != std::string::npos && dot + 1 == copy.size()) copy.erase(dot);

  std::vector<IPAddress> addresses;
  hostent entry;
  char work[cHostLookupBuffer];
  if (GetHostByName(copy.c_str(), entry, work, sizeof work) == nullptr) return addresses;
  // Other address families or widths are refused before their bytes are read as IPv4.
  if (entry.h_addrtype != AF_INET || entry.h_length != int(IPAddress::cWireLength)) return addresses;
  for (char** at = entry.h_addr_list; at != nullptr && *at != nullptr; ++at)
    addresses.push_back(IPAddress::ReadFrom(*at));
  return addresses;
}

}  // namespace UnixPlatform
