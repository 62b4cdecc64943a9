// Bits: byte-table bit utilities, built at compile time.
#pragma once

#include <array>
#include <cstdint>

namespace BitTables {
// What a table holds for each byte.
enum class Kind {
  oneCount,     // the count of 1 bits
  lowestZero,   // the index of the lowest 0 bit, 8 for 0xFF
  highestZero,  // the index of the highest 0 bit, 8 for 0xFF
  reversed,     // the byte with its bit order reversed
};

constexpr std::array<unsigned char, 256> Make(Kind kind) {
  std::array<unsigned char, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = 0;
    if (kind == Kind::oneCount) {
      for (unsigned b = i; b; b >>= 1) v += b & 1;
    } else if (kind == Kind::lowestZero) {
      v = 8;
      for (unsigned k = 0; k < 8; ++k)
        if (!(i & (1u << k))) {
          v = k;
          break;
        }
    } else if (kind == Kind::highestZero) {
      v = 8;
      for (int k = 7; k >= 0; --k)
        if (!(i & (1u << k))) {
          v = static_cast<unsigned>(k);
          break;
        }
    } else {
      for (unsigned k = 0; k < 8; ++k)
        if (i & (1u << k)) v |= 0x80u >> k;
    }
    t[i] = static_cast<unsigned char>(v);
  }
  return t;
}
}  // namespace BitTables

class Bits {
public:
  static constexpr std::array<unsigned char, 256> count = BitTables::Make(BitTables::Kind::oneCount);
  static constexpr std::array<unsigned char, 256> firstZero = BitTables::Make(BitTables::Kind::lowestZero);
  static constexpr std::array<unsigned char, 256> lastZero = BitTables::Make(BitTables::Kind::highestZero);
  static constexpr std::array<unsigned char, 256> reverse = BitTables::Make(BitTables::Kind::reversed);

  // The index (0 to 31) of the highest 0 bit of a 32-bit value, by table lookup from the
  // most significant byte down; 32 when every bit is 1.
  static constexpr unsigned LastZero(uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      unsigned byte = (value >> shift) & 0xFF;
      if (byte != 0xFF) return static_cast<unsigned>(shift) + lastZero[byte];
    }
    return 32;
  }
};
