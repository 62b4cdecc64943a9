// The CRC-32/BZIP2 register advanced one bit at a time, straight from the definition and
// independent of the tables and of the folding: the reference the fast paths are held to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

inline uint32_t BitwiseCRCStep(uint32_t crc, unsigned char b) {
  crc ^= uint32_t(b) << 24;
  for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  return crc;
}

inline uint32_t BitwiseCRC(const unsigned char* bytes, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) crc = BitwiseCRCStep(crc, bytes[i]);
  return ~crc;
}

inline std::vector<unsigned char> RandomBytes(size_t n, unsigned seed) {
  std::vector<unsigned char> bytes(n);
  std::mt19937 random(seed);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}
