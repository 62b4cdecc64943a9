#include "Platform/Universe/DNS/NameToIP4Addresses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/TestSupport/IPAddressText.h"

namespace {

bool Holds(const std::vector<IPAddress>& addresses, IPAddress address) {
  return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

TEST(NameToIP4Addresses, AsksTheSystemWithOrWithoutALoneFinalDot) {
  // localhost comes from the hosts file; no resolver is asked.
  for (const char* name : {"localhost", "localhost."}) {
    const std::vector<IPAddress> addresses = UnixPlatform::NameToIP4Addresses(name);
    EXPECT_TRUE(Holds(addresses, IPAddress(127, 0, 0, 1))) << name;
  }
}

TEST(NameToIP4Addresses, GivesNothingForANameThatDoesNotResolve) {
  // A label of 64 bytes is no DNS name: the resolver refuses it without sending a query.
  const std::string unresolvable = std::string(64, 'x') + ".invalid";
  EXPECT_TRUE(UnixPlatform::NameToIP4Addresses(unresolvable.c_str()).empty());
  EXPECT_TRUE(UnixPlatform::NameToIP4Addresses("").empty());
  EXPECT_TRUE(UnixPlatform::NameToIP4Addresses(".").empty());
}

}  // namespace
