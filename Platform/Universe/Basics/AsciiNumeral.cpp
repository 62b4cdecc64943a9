// Decimal numerals.
#include "Platform/Universe/Basics/AsciiNumeral.h"

namespace {

// The magnitudes atoi's saturation stops at, by sign.
constexpr uint32_t cAtoiPositiveBound = INT32_MAX;
// The magnitude of INT32_MIN, 2147483648, does not fit in int32_t, so the addition is done
// unsigned.
constexpr uint32_t cAtoiNegativeBound = static_cast<uint32_t>(INT32_MAX) + 1;

// C's isspace in the C locale.
bool IsCWhiteSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

ConstDataOfCapacity<cDecimalNumeralCapacity> MakeAsciiDecimalNumeral(unsigned long value, unsigned long minDigits) {
  // Room for the 20 digits of the largest 64-bit value, so an oversized value is converted in full
  // before its count is checked.
  unsigned char digits[24];
  unsigned count = 0;
  // Digits come out lowest first, and zero produces none.
  for (; value; value /= 10) digits[count++] = static_cast<unsigned char>('0' + value % 10);
  if (minDigits > cDecimalNumeralCapacity || count > cDecimalNumeralCapacity) throw ConstDataCapacityExceeded();
  ConstDataOfCapacity<cDecimalNumeralCapacity> text;
  // For value 42 and minDigits 5, count is 2: three zeros are appended, then the stored digits
  // backwards, giving "00042".
  for (unsigned long pad = count; pad < minDigits; ++pad) text.Append(static_cast<unsigned char>('0'));
  while (count) text.Append(digits[--count]);
  return text;
}

DecimalReading ReadDecimalNumeral(ConstData text, DecimalPolicy policy, uint32_t bound) {
  DecimalReading reading;
  const unsigned char* p = text.Start();
  const unsigned char* const end = text.End();
  const bool strict = policy == DecimalPolicy::strict;
  if (strict) {
    if (p == end) {
      reading.outcome = DecimalReading::notANumeral;
      return reading;
    }
  } else {
    while (p != end && IsCWhiteSpace(*p)) ++p;
    // The comparison uses the sign byte and the increment steps past it, for '+' as well.
    if (p != end && (*p == '-' || *p == '+')) reading.negative = *p++ == '-';
    // This has to follow the sign, because the negative bound is one larger than the positive one.
    if (policy == DecimalPolicy::atoi) bound = reading.negative ? cAtoiNegativeBound : cAtoiPositiveBound;
  }
  uint64_t value = 0;
  for (; p != end; ++p) {
    if (*p < '0' || *p > '9') {
      if (strict) reading.outcome = DecimalReading::notANumeral;
      break;
    }
    // value is at most the 32-bit bound before this step, so ten times it plus 9 cannot overflow
    // 64 bits.
    value = value * 10 + static_cast<unsigned>(*p - '0');
    if (value > bound) {
      // What follows changes nothing: strict has failed, the others saturate.
      if (strict) reading.outcome = DecimalReading::tooLarge;
      reading.saturated = true;
      // With bound 255, "2999" stops at 299 and yields 255; the last 9 is never looked at.
      value = bound;
      break;
    }
  }
  // After a strict failure the magnitude keeps its initial 0.
  if (reading.IsRead()) reading.magnitude = static_cast<uint32_t>(value);
  return reading;
}

uint32_t ReadAsciiDecimalNumeral(ConstData text) {
  DecimalReading reading = ReadDecimalNumeral(text, DecimalPolicy::strict);
  if (reading.outcome == DecimalReading::notANumeral) throw NotANumeral();
  if (reading.outcome == DecimalReading::tooLarge) throw NumeralTooLarge();
  return reading.magnitude;
}
