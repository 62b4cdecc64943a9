// Bits: byte-table bit utilities, built at compile time.
#pragma once

#include <array>
#include <cstdint>

namespace BitTables {
constexpr std::array<unsigned char, 256> Make(int kind) {
  std::array<unsigned char, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = 0;
    if (kind == 0) {  // count of 1 bits
      for (unsigned b = i; b; b >>= 1)
        v += b & 1;
    } else if (kind == 1) {  // lowest 0 bit, 8 for 0xFF
      v = 8;
      for (unsigned k = 0; k < 8; ++k)
        if (!(i & (1u << k))) {
          v = k;
          break;
        }
    } else if (kind == 2) {  // highest 0 bit, 8 for 0xFF
      v = 8;
      for (int k = 7; k >= 0; --k)
        if (!(i & (1u << k))) {
          v = static_cast<unsigned>(k);
          break;
        }
    } else {  // bit order reversed
      for (unsigned k = 0; k < 8; ++k)
        if (i & (1u << k))
          v |= 0x80u >> k;
    }
    t[i] = static_cast<unsigned char>(v);
  }
  return t;
}
}  // namespace BitTables

class Bits {
public:
  static constexpr std::array<unsigned char, 256> count = BitTables::Make(0);
  static constexpr std::array<unsigned char, 256> firstZero = BitTables::Make(1);
  static constexpr std::array<unsigned char, 256> lastZero = BitTables::Make(2);
  static constexpr std::array<unsigned char, 256> reverse = BitTables::Make(3);

  // The index (0 to 31) of the highest 0 bit of a 32-bit value, by table lookup from the
  // most significant byte down; 32 when every bit is 1.
  static constexpr unsigned LastZero(uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      unsigned byte = (value >> shift) & 0xFF;
      if (byte != 0xFF)
        return static_cast<unsigned>(shift) + lastZero[byte];
    }
    return 32;
  }
};
