#include "Platform/Universe/Foundation/WinVersion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

WinVersion Parse(const char* text) {
  return WinVersionFromString(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(std::strlen(text)));
}

std::vector<unsigned> Parts(const WinVersion& v) { return std::vector<unsigned>(v.parts, v.parts + v.count); }

}  // namespace

TEST(WinVersion, ParsesDottedVersions) {
  struct Case {
    const char* text;
    std::vector<unsigned> parts;
  } cases[] = {
      {"4.1.4.7", {4, 1, 4, 7}},
      {"2.0.7.0", {2, 0, 7, 0}},
      {"4.1", {4, 1}},
      {"", {0}},
      {"3,2", {3, 2}},
      {"1..2", {1, 0, 2}},
      {"65535.0", {65535, 0}},
      {"65535.65535.65535.65535", {65535, 65535, 65535, 65535}},
      {"00065535", {65535}},
      {"1,2.3,4", {1, 2, 3, 4}},
      {"1.", {1, 0}},
      {".1", {0, 1}},
      {",", {0, 0}},
      // Failures give no parts at all.
      {"1.2.3.4.5", {}},
      {"1.2.3.4.", {}},
      {"1, 0, 0, 0", {}},
      {"65536", {}},
      {"4.1a", {}},
      {"+1.2", {}},
      {" 1.2", {}},
      {"1.2 ", {}},
      {"1.-2", {}},
      {"99999999999", {}},
      {"1.2.3.65536", {}},
  };
  for (const Case& c : cases) {
    WinVersion v = Parse(c.text);
    EXPECT_EQ(Parts(v), c.parts) << '"' << c.text << '"';
    if (c.parts.empty()) {
      for (unsigned part : v.parts) EXPECT_EQ(part, 0u) << c.text;
    }
  }
}

TEST(WinVersion, ComparesOnlyThePartsBothHave) {
  struct Case {
    const char* a;
    const char* b;
    bool equal, atMost, below;
  } cases[] = {
      {"4.1", "4.1.3.3", true, true, false},       {"4.1.3.3", "4.1.3.4", false, true, true},
      {"4.1.3.4", "4.1.3.3", false, false, false}, {"", "2.0.7.0", false, true, true},  // no server version yet: 0
      {"", "4.1.3.3", false, true, true},          {"5", "4.9.9.9", false, false, false},
      {"1.2.3.4.5", "9.9", true, true, false},  // a failed parse has no parts
  };
  for (const Case& c : cases) {
    WinVersion a = Parse(c.a), b = Parse(c.b);
    EXPECT_EQ(a == b, c.equal) << c.a << " == " << c.b;
    EXPECT_EQ(a <= b, c.atMost) << c.a << " <= " << c.b;
    EXPECT_EQ(a < b, c.below) << c.a << " < " << c.b;
  }
}
