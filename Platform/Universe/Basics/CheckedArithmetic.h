// Overflow tests for the 32-bit arithmetic of the numeral readers. Each is true when the
// exact result is representable in 32 unsigned bits. Operands are taken at full width so
// a larger value is never silently cut to 32 bits first.
#pragma once

#include <cstdint>

constexpr unsigned long cMaximumU32 = 0xFFFFFFFFul;

// a + b fits in 32 unsigned bits.
constexpr bool CanAdd(unsigned long a, unsigned long b) { return a <= cMaximumU32 && b <= cMaximumU32 - a; }
// a * b fits in 32 unsigned bits.
constexpr bool CanMultiply(unsigned long a, unsigned long b) {
  return a == 0 || (a <= cMaximumU32 && b <= cMaximumU32 / a);
}
