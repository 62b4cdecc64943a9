#include "Platform/Universe/Foundation/WinVersion.h"

#include "Platform/Universe/Basics/AsciiNumeral.h"

namespace {

bool IsSeparator(unsigned char byte) { return byte == '.' || byte == ','; }

// -1, 0 or 1 by the first differing part of those both versions have.
int Compare(const WinVersion& a, const WinVersion& b) {
  uint32_t n = a.count < b.count ? a.count : b.count;
  for (uint32_t i = 0; i < n; ++i)
    if (a.parts[i] != b.parts[i]) return a.parts[i] < b.parts[i] ? -1 : 1;
  return 0;
}

}  // namespace

WinVersion WinVersionFromString(const unsigned char* text, unsigned length) {
  WinVersion version;
  const unsigned char* const end = text + length;
  // Each part runs to the next separator or the end; an empty part is 0.
  for (const unsigned char* part = text;;) {
    const unsigned char* stop = part;
    while (stop != end && !IsSeparator(*stop)) ++stop;
    if (version.count == WinVersion::cMaxParts)  // a fifth part follows
      return WinVersion();
    uint32_t number = 0;
    if (stop != part) {
      DecimalReading reading =
          ReadDecimalNumeral(ConstData(part, stop), DecimalPolicy::strict, WinVersion::cMaxPartValue);
      if (!reading.IsRead()) return WinVersion();
      number = reading.magnitude;
    }
    version.parts[version.count++] = static_cast<uint16_t>(number);
    if (stop == end) return version;
    part = stop + 1;
  }
}

bool operator==(const WinVersion& a, const WinVersion& b) { return Compare(a, b) == 0; }

bool operator<=(const WinVersion& a, const WinVersion& b) { return Compare(a, b) <= 0; }

bool operator<(const WinVersion& a, const WinVersion& b) { return Compare(a, b) < 0; }
