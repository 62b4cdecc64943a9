// IPAddress: an IPv4 address as a 32-bit unsigned number whose most significant byte is
// the first octet, so addresses order as numbers. On the wire, in echo data and in
// socket addresses it is written first octet first. A plain value.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/ByteOrder.h"

class IPAddress {
public:
  static constexpr unsigned cWireLength = 4;  // bytes

  constexpr IPAddress() : value(0) {}
  constexpr explicit IPAddress(uint32_t value) : value(value) {}
  constexpr IPAddress(unsigned char a, unsigned char b, unsigned char c, unsigned char d)
      : value((uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d)) {}

  constexpr uint32_t Value() const { return value; }
  // The octet at index 0 (first) to 3 (last).
  constexpr unsigned char Octet(unsigned index) const { return static_cast<unsigned char>(value >> (24 - 8 * index)); }

  // The four bytes at a pointer, first octet first; the caller has checked they are there.
  static IPAddress ReadFrom(const void* at) { return IPAddress(ReadBigEndian32(at)); }
  void WriteTo(void* at) const { WriteBigEndian32(at, value); }

  constexpr bool operator==(IPAddress other) const { return value == other.value; }
  constexpr bool operator!=(IPAddress other) const { return value != other.value; }
  constexpr bool operator<(IPAddress other) const { return value < other.value; }
  constexpr bool operator<=(IPAddress other) const { return value <= other.value; }
  constexpr bool operator>(IPAddress other) const { return value > other.value; }
  constexpr bool operator>=(IPAddress other) const { return value >= other.value; }

private:
  uint32_t value;
};
