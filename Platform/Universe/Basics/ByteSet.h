// ByteSet: a set of byte values as eight 32-bit words; byte b is bit (b AND 31) of word
// (b >> 5). A plain value, built at compile time where it can be.
#pragma once

#include <cstdint>

class ByteSet {
public:
  constexpr ByteSet() : words{0, 0, 0, 0, 0, 0, 0, 0} {}

  constexpr bool Contains(unsigned char b) const { return (words[b >> 5] >> (b & 31)) & 1u; }

  // Builders return a new set, so named sets can be constexpr.
  constexpr ByteSet With(unsigned char b) const {
    ByteSet s = *this;
    s.words[b >> 5] |= 1u << (b & 31);
    return s;
  }
  constexpr ByteSet WithRange(unsigned char first, unsigned char last) const {
    ByteSet s = *this;
    for (unsigned b = first; b <= last; ++b) s.words[b >> 5] |= 1u << (b & 31);
    return s;
  }
  // Every byte of a NUL-terminated text.
  constexpr ByteSet WithAll(const char* members) const {
    ByteSet s = *this;
    for (; *members; ++members) s = s.With(static_cast<unsigned char>(*members));
    return s;
  }
  constexpr ByteSet Without(unsigned char b) const {
    ByteSet s = *this;
    s.words[b >> 5] &= ~(1u << (b & 31));
    return s;
  }
  constexpr ByteSet operator|(const ByteSet& other) const {
    ByteSet s;
    for (int i = 0; i < 8; ++i) s.words[i] = words[i] | other.words[i];
    return s;
  }
  constexpr ByteSet operator&(const ByteSet& other) const {
    ByteSet s;
    for (int i = 0; i < 8; ++i) s.words[i] = words[i] & other.words[i];
    return s;
  }
  constexpr ByteSet operator~() const {
    ByteSet s;
    for (int i = 0; i < 8; ++i) s.words[i] = ~words[i];
    return s;
  }
  constexpr bool operator==(const ByteSet& other) const {
    for (int i = 0; i < 8; ++i)
      if (words[i] != other.words[i]) return false;
    return true;
  }
  constexpr bool operator!=(const ByteSet& other) const { return !(*this == other); }

  uint32_t words[8];
};
