// Strict ASCII decimal numerals of 32-bit unsigned values: the writer returns its text by
// value, the reader accepts digits only.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Platform/Universe/Basics/ConstDataOfCapacity.h"

constexpr unsigned cDecimalNumeralCapacity = 10;  // characters: 4294967295 has ten

// The decimal digits, padded with leading '0' to at least minDigits; a zero value with
// minDigits 0 gives the empty text. More than 10 characters throws
// ConstDataCapacityExceeded.
ConstDataOfCapacity<cDecimalNumeralCapacity> MakeAsciiDecimalNumeral(unsigned long value,
                                                                     unsigned long minDigits);

// The value of a text of decimal digits only. An empty text or any other byte throws
// NotANumeral; a value beyond 32 bits throws NumeralTooLarge.
uint32_t ReadAsciiDecimalNumeral(ConstData text);
