// WinVersion: a dotted version of up to four 16-bit parts ("4.1.3.3") and the count
// of parts present. Comparisons look only at the parts both versions have, so "4.1"
// equals "4.1.3.3" and neither is below the other.
#pragma once

#include <cstdint>

struct WinVersion {
  static constexpr unsigned cMaxParts = 4;
  static constexpr uint32_t cMaxPartValue = 65535;  // a part has 16 bits

  uint16_t parts[cMaxParts] = {0, 0, 0, 0};
  uint32_t count = 0;
};

// Parts separated by "." or ","; a failed parse gives all parts 0 and count 0. The
// empty text is the single part 0.
WinVersion WinVersionFromString(const unsigned char* text, unsigned length);

bool operator==(const WinVersion& a, const WinVersion& b);
bool operator<=(const WinVersion& a, const WinVersion& b);
bool operator<(const WinVersion& a, const WinVersion& b);
