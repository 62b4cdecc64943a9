// ASCII decimal numerals of 32-bit unsigned values: the writer returns its text by value;
// the one reader of decimal text reads by a named policy, and every reader of decimal
// numbers in the system is one of its policies.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Platform/Universe/Basics/CheckedArithmetic.h"
#include "Platform/Universe/Basics/ConstDataOfCapacity.h"

constexpr unsigned cDecimalNumeralCapacity = 10;  // characters: 4294967295 has ten

// The decimal digits, padded with leading '0' to at least minDigits; a zero value with
// minDigits 0 gives the empty text. More than 10 characters throws
// ConstDataCapacityExceeded.
ConstDataOfCapacity<cDecimalNumeralCapacity> MakeAsciiDecimalNumeral(unsigned long value, unsigned long minDigits);

// How decimal text is read.
enum class DecimalPolicy {
  // Digits only, the whole text, at least one: no blank, sign or other byte. A value
  // above the bound fails.
  strict,
  // As C's strtoul reads: white space (blank and \t to \r), one optional sign, then the
  // digits up to the first other byte, where reading stops (no digits read as 0). A
  // magnitude above the bound reads as the bound.
  saturating,
  // As atoi reads where int has 32 bits: the text as under saturating, the value
  // saturating at INT32_MIN and INT32_MAX. The bound is not used.
  atoi,
};

struct DecimalReading {
  enum Outcome { read, notANumeral, tooLarge };

  Outcome outcome = read;  // only strict fails, at the first fault from the left
  uint32_t magnitude = 0;  // the value of the digits, at most the bound
  bool negative = false;   // a '-' sign was read (never under strict)
  bool saturated = false;  // the digits' value was above the bound

  bool IsRead() const { return outcome == read; }
  // The magnitude, negated after a '-'.
  int64_t Value() const { return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude); }
};

DecimalReading ReadDecimalNumeral(ConstData text, DecimalPolicy policy, uint32_t bound = cMaximumU32);

// Strict, up to 4294967295. An empty text or any other byte throws NotANumeral; a value
// beyond 32 bits throws NumeralTooLarge.
uint32_t ReadAsciiDecimalNumeral(ConstData text);
