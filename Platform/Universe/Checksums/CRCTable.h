// The CRC-32/BZIP2 tables, built at compile time: table 0 is the standard most-significant-
// bit-first table of 0x04C11DB7; table k folds a byte followed by k zero bytes.
// Internal to the checksums.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Platform/Universe/Basics/ByteOrder.h"

namespace CRCTable {
constexpr uint32_t cPolynomial = 0x04C11DB7u;
constexpr unsigned cSlices = 8;

using Tables = std::array<std::array<uint32_t, 256>, cSlices>;

constexpr Tables Make() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int step = 0; step < 8; ++step) r = (r & 0x80000000u) ? (r << 1) ^ cPolynomial : (r << 1);
    t[0][i] = r;
  }
  for (unsigned k = 1; k < cSlices; ++k)
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  return t;
}

inline constexpr Tables cTables = Make();

inline uint32_t FoldByte(uint32_t crc, unsigned char b) { return (crc << 8) ^ cTables[0][(crc >> 24) ^ b]; }

inline uint32_t Fold(uint32_t crc, const unsigned char* p, size_t n) {
  const auto& t = cTables;
  while (n >= 8) {
    uint32_t one = crc ^ ReadBigEndian32(p);
    uint32_t two = ReadBigEndian32(p + 4);
    crc = t[7][one >> 24] ^ t[6][(one >> 16) & 0xFF] ^ t[5][(one >> 8) & 0xFF] ^ t[4][one & 0xFF] ^ t[3][two >> 24] ^
          t[2][(two >> 16) & 0xFF] ^ t[1][(two >> 8) & 0xFF] ^ t[0][two & 0xFF];
    p += 8;
    n -= 8;
  }
  while (n--) crc = FoldByte(crc, *p++);
  return crc;
}
}  // namespace CRCTable
