// Strict decimal numerals.
#include "Platform/Universe/Basics/AsciiNumeral.h"

#include "Platform/Universe/Basics/CheckedArithmetic.h"

ConstDataOfCapacity<cDecimalNumeralCapacity> MakeAsciiDecimalNumeral(unsigned long value,
                                                                     unsigned long minDigits) {
  unsigned char digits[24];
  unsigned count = 0;
  for (; value; value /= 10)
    digits[count++] = static_cast<unsigned char>('0' + value % 10);
  if (minDigits > cDecimalNumeralCapacity || count > cDecimalNumeralCapacity)
    throw ConstDataCapacityExceeded();
  ConstDataOfCapacity<cDecimalNumeralCapacity> text;
  for (unsigned long pad = count; pad < minDigits; ++pad)
    text.Append(static_cast<unsigned char>('0'));
  while (count)
    text.Append(digits[--count]);
  return text;
}

uint32_t ReadAsciiDecimalNumeral(ConstData text) {
  if (text.IsEmpty())
    throw NotANumeral();
  unsigned long value = 0;
  for (size_t i = 0; i < text.Length(); ++i) {
    unsigned char c = text[i];
    if (c < '0' || c > '9')
      throw NotANumeral();
    if (!CanMultiply(value, 10))
      throw NumeralTooLarge();
    value *= 10;
    if (!CanAdd(value, c - '0'))
      throw NumeralTooLarge();
    value += c - '0';
  }
  return static_cast<uint32_t>(value);
}
