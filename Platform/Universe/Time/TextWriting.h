// The two writers under the time texts: a fixed text, and a decimal number padded with
// zeros. Both throw DataOverflow when the buffer has no room for them.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/Numeral.h"

inline void PutText(Buffer& out, ConstData text) { out << text; }

inline void PutDecimal(Buffer& out, uint64_t value, unsigned minDigits) {
  Numeral digits(static_cast<unsigned long long>(value), 10);
  digits.PadTo(minDigits);
  out << static_cast<ConstData>(digits);
}
