// ConstDataOfCapacity<N>: a fixed-capacity text value {32-bit length; N bytes and a NUL}.
// It owns its bytes inline, so it may be returned and copied freely; a ConstData taken
// from it is valid while the value lives.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Platform/Universe/Basics/Exceptions.h"

template <unsigned N>
class ConstDataOfCapacity {
public:
  static constexpr unsigned cCapacity = N;  // bytes, the NUL not counted

  ConstDataOfCapacity() : length(0), bytes{} {}
  // ConstDataCapacityExceeded when the text is longer than N.
  explicit ConstDataOfCapacity(ConstData text) : ConstDataOfCapacity() { Append(text); }

  void Append(ConstData text) {
    if (text.Length() > N - length) throw ConstDataCapacityExceeded();
    if (!text.IsEmpty()) std::memcpy(bytes + length, text.Start(), text.Length());
    length += static_cast<uint32_t>(text.Length());
    bytes[length] = 0;
  }
  void Append(unsigned char byte) {
    if (length >= N) throw ConstDataCapacityExceeded();
    bytes[length++] = byte;
    bytes[length] = 0;
  }

  uint32_t Length() const { return length; }
  const char* Text() const { return reinterpret_cast<const char*>(bytes); }
  operator ConstData() const { return ConstData(bytes, static_cast<size_t>(length)); }

private:
  uint32_t length;
  unsigned char bytes[N + 1];
};
