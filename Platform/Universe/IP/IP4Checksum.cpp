#include "Platform/Universe/IP/IP4Checksum.h"

#include "Platform/Universe/Basics/ByteOrder.h"

uint16_t IP4Checksum(ConstData bytes) {
  // A 64-bit sum cannot overflow for any range that fits in memory; the carries are
  // folded back until none is left, which is what folding twice does for 32 bits.
  uint64_t sum = 0;
  const size_t length = bytes.Length();
  size_t i = 0;
  for (; i + 1 < length; i += 2) sum += ReadBigEndian16(bytes.Start() + i);
  if (i < length) sum += uint32_t(bytes[i]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}
