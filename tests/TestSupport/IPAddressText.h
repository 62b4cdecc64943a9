// IPv4 addresses as dotted text in test output and in texts tests compare.
#pragma once

#include <ostream>
#include <string>

#include "Platform/Universe/IP/IPAddress.h"

inline std::string DottedText(IPAddress address) {
  return std::to_string(address.Octet(0)) + "." + std::to_string(address.Octet(1)) + "." +
         std::to_string(address.Octet(2)) + "." + std::to_string(address.Octet(3));
}

// How GoogleTest prints an IPAddress.
inline void PrintTo(IPAddress address, std::ostream* out) { *out << DottedText(address); }
