// The one place that reads and writes integers at a byte pointer in a given byte order.
// Every codec of stored or wire data goes through these; nobody shifts bytes by hand.
// The pointers are borrowed; the caller has checked that the bytes are there.
#pragma once

#include <cstdint>

// The bytes are fetched one at a time, so the pointer needs no alignment and the host's own byte
// order does not matter. Bytes 12 34 (hex) read as 0x1234.
inline uint16_t ReadBigEndian16(const void* at) {
  const unsigned char* p = static_cast<const unsigned char*>(at);
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t ReadBigEndian32(const void* at) {
  const unsigned char* p = static_cast<const unsigned char*>(at);
  // Each byte is widened to uint32_t before its shift: as a plain int, a first byte of 0x80 or
  // more shifted by 24 would run into the sign bit.
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t ReadBigEndian64(const void* at) {
  const unsigned char* p = static_cast<const unsigned char*>(at);
  // The first four bytes form the high half, which must be widened to 64 bits before the shift by
  // 32.
  return (uint64_t(ReadBigEndian32(p)) << 32) | ReadBigEndian32(p + 4);
}
inline uint16_t ReadLittleEndian16(const void* at) {
  const unsigned char* p = static_cast<const unsigned char*>(at);
  // The same bytes 12 34 (hex) read here as 0x3412.
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t ReadLittleEndian32(const void* at) {
  const unsigned char* p = static_cast<const unsigned char*>(at);
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t ReadLittleEndian64(const void* at) {
  const unsigned char* p = static_cast<const unsigned char*>(at);
  // Here the second four bytes are the high half, the reverse of the big-endian reader.
  return uint64_t(ReadLittleEndian32(p)) | (uint64_t(ReadLittleEndian32(p + 4)) << 32);
}

inline void WriteBigEndian16(void* at, uint16_t value) {
  unsigned char* p = static_cast<unsigned char*>(at);
  // The narrowing cast keeps just the low eight bits, so no masking is needed: 0x1234 is stored as
  // 12, then 34.
  p[0] = static_cast<unsigned char>(value >> 8);
  p[1] = static_cast<unsigned char>(value);
}
inline void WriteBigEndian32(void* at, uint32_t value) {
  unsigned char* p = static_cast<unsigned char*>(at);
  p[0] = static_cast<unsigned char>(value >> 24);
  p[1] = static_cast<unsigned char>(value >> 16);
  p[2] = static_cast<unsigned char>(value >> 8);
  p[3] = static_cast<unsigned char>(value);
}
inline void WriteBigEndian64(void* at, uint64_t value) {
  unsigned char* p = static_cast<unsigned char*>(at);
  // The high half goes first, matching ReadBigEndian64, so a value written here reads back
  // unchanged.
  WriteBigEndian32(p, static_cast<uint32_t>(value >> 32));
  WriteBigEndian32(p + 4, static_cast<uint32_t>(value));
}
inline void WriteLittleEndian16(void* at, uint16_t value) {
  unsigned char* p = static_cast<unsigned char*>(at);
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
}
inline void WriteLittleEndian32(void* at, uint32_t value) {
  unsigned char* p = static_cast<unsigned char*>(at);
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}
inline void WriteLittleEndian64(void* at, uint64_t value) {
  unsigned char* p = static_cast<unsigned char*>(at);
  // The low half goes first, and the cast drops the upper 32 bits, which the next line stores at
  // offset 4.
  WriteLittleEndian32(p, static_cast<uint32_t>(value));
  WriteLittleEndian32(p + 4, static_cast<uint32_t>(value >> 32));
}
