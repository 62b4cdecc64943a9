// Numeral: an integer turned into digits in any base from 2 to 36, with zero padding,
// without allocation. The text lives inside the object: a ConstData taken from it is
// valid while the Numeral lives (a temporary lives to the end of its full expression).
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Platform/Universe/Basics/Ascii.h"

class Numeral {
public:
  // 64 binary digits of the largest value, the sign, and one byte more.
  static constexpr unsigned cDigitAreaSize = 66;
  static constexpr unsigned cMinimumBase = 2;
  static constexpr unsigned cMaximumBase = 36;

  // A base outside 2..36 is taken as the nearest of the two.
  Numeral(unsigned long long value, unsigned base = 10);
  Numeral(long long value, unsigned base = 10);
  Numeral(unsigned long value, unsigned base = 10) : Numeral(static_cast<unsigned long long>(value), base) {}
  Numeral(long value, unsigned base = 10) : Numeral(static_cast<long long>(value), base) {}
  Numeral(unsigned int value, unsigned base = 10) : Numeral(static_cast<unsigned long long>(value), base) {}
  Numeral(int value, unsigned base = 10) : Numeral(static_cast<long long>(value), base) {}
  Numeral(unsigned short value, unsigned base = 10) : Numeral(static_cast<unsigned long long>(value), base) {}
  Numeral(short value, unsigned base = 10) : Numeral(static_cast<long long>(value), base) {}
  Numeral(unsigned char value, unsigned base = 10) : Numeral(static_cast<unsigned long long>(value), base) {}
  Numeral(signed char value, unsigned base = 10) : Numeral(static_cast<long long>(value), base) {}

  // '-' for a negative value, '+' for a positive one, a blank for zero.
  template <class T>
  static char Sign(T value) {
    return value < 0 ? '-' : value > 0 ? '+' : ' ';
  }
  // '0'-'9' for 0-9, then lower-case letters from 'a'.
  static char Digit(unsigned n) { return Ascii::HexDigit(n); }

  // Write the digits of a 32-bit or 64-bit magnitude, at least one ("0" for zero),
  // replacing any written before.
  void MakeDigits(uint32_t value, unsigned base);
  void MakeDigits64(uint64_t value, unsigned base);

  // Prefixes '0' until there are at least width digits (the sign not counted); widths
  // beyond the digit area stop at its size.
  Numeral& PadTo(unsigned width);

  // "-" and the digits for a negative value, else the digits alone.
  operator ConstData() const;

  unsigned DigitCount() const { return cDigitAreaSize - first; }
  char GetSign() const { return sign; }
  bool IsNegative() const { return negative; }

  Numeral(const Numeral&) = default;
  Numeral& operator=(const Numeral&) = default;

private:
  void PlaceSign();

  // The cursor is kept as an index into the area, so copies stay valid.
  unsigned first;
  char sign;
  bool negative;
  unsigned char area[cDigitAreaSize];
};
