#include "Platform/Masthead/ConstDataToUint32.h"

uint32_t ConstDataToUint32(ConstData text) {
  uint64_t value = 0;
  for (size_t i = 0; i < text.Length(); ++i) {
    const unsigned char c = text[i];
    if (c == ' ') continue;
    if (c < '0' || c > '9') return 0;
    // Checked at every digit, so the 64-bit value never holds more than 33 bits.
    value = value * 10 + (c - '0');
    if (value > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(value);
}
