// Integer to digits.
#include "Platform/Universe/Basics/Numeral.h"

namespace {
unsigned ClampBase(unsigned base) {
  return base < Numeral::cMinimumBase   ? Numeral::cMinimumBase
         : base > Numeral::cMaximumBase ? Numeral::cMaximumBase
                                        : base;
}
}  // namespace

Numeral::Numeral(unsigned long long value, unsigned base) : first(cDigitAreaSize), sign(Sign(value)), negative(false) {
  MakeDigits64(value, base);
}

Numeral::Numeral(long long value, unsigned base) : first(cDigitAreaSize), sign(Sign(value)), negative(value < 0) {
  // The magnitude of the most negative value only exists unsigned.
  unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  MakeDigits64(magnitude, base);
}

void Numeral::MakeDigits(uint32_t value, unsigned base) { MakeDigits64(value, base); }

void Numeral::MakeDigits64(uint64_t value, unsigned base) {
  base = ClampBase(base);
  first = cDigitAreaSize;
  do {
    area[--first] = static_cast<unsigned char>(Digit(static_cast<unsigned>(value % base)));
    value /= base;
  } while (value);
  PlaceSign();
}

Numeral& Numeral::PadTo(unsigned width) {
  // One byte stays free in front for the sign.
  if (width > cDigitAreaSize - 1) width = cDigitAreaSize - 1;
  while (DigitCount() < width) area[--first] = '0';
  PlaceSign();
  return *this;
}

// The sign sits in the byte before the digits; the area always keeps one free.
void Numeral::PlaceSign() {
  if (negative) area[first - 1] = '-';
}

Numeral::operator ConstData() const { return ConstData(area + first - (negative ? 1 : 0), area + cDigitAreaSize); }
