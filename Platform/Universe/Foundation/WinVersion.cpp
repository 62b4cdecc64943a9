#include "Platform/Universe/Foundation/WinVersion.h"

WinVersion WinVersionFromString(const unsigned char* text, unsigned length)
{
  WinVersion version;
  uint32_t number = 0;
  // One position past the end counts as a separator, so the last number is stored
  // like the others.
  for (unsigned at = 0; at <= length; ++at) {
    bool end = at == length;
    unsigned char byte = end ? '.' : text[at];
    if (byte == '.' || byte == ',') {
      version.parts[version.count++] = static_cast<uint16_t>(number);
      number = 0;
      if (end)
        return version;
      if (version.count == WinVersion::cMaxParts) // a fifth part follows
        return WinVersion();
    } else if (byte >= '0' && byte <= '9' && number * 10 + (byte - '0') < 65536) {
      number = number * 10 + (byte - '0');
    } else {
      return WinVersion();
    }
  }
  return version;
}

namespace {

// -1, 0 or 1 by the first differing part of those both versions have.
int Compare(const WinVersion& a, const WinVersion& b)
{
  uint32_t n = a.count < b.count ? a.count : b.count;
  for (uint32_t i = 0; i < n; ++i)
    if (a.parts[i] != b.parts[i])
      return a.parts[i] < b.parts[i] ? -1 : 1;
  return 0;
}

} // namespace

bool operator==(const WinVersion& a, const WinVersion& b)
{
  return Compare(a, b) == 0;
}

bool operator<=(const WinVersion& a, const WinVersion& b)
{
  return Compare(a, b) <= 0;
}

bool operator<(const WinVersion& a, const WinVersion& b)
{
  return Compare(a, b) < 0;
}
