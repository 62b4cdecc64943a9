/*
 * Accumulates digits across Lex calls and delivers the numeral at the first foreign byte.
 */
#include "Platform/Universe/Parsing/FloatingPointNumeralLexeme.h"

#include "Platform/Universe/Basics/Ascii.h"

void FloatingPointNumeralLexeme::Start() {
  value = DecimalNumeral();
  scale = 0;
  afterPeriod = false;
}

void FloatingPointNumeralLexeme::Lex(ConstBuffer& in) {
  if (!afterPeriod) {
    while (!in.AtEnd() && Ascii::Numeric().Contains(in.Peek())) {
      uint64_t digit = in.Take() - '0';
      // Compares before multiplying, so the sum never wraps; once clamped, value.whole stays
      // clamped.
      if (value.whole > (UINT64_MAX - digit) / 10)
        value.whole = UINT64_MAX;  // clamped: far beyond any use
      else
        value.whole = value.whole * 10 + digit;
    }
    if (!in.AtEnd() && in.Peek() == '.') {
      in.Advance(1);
      afterPeriod = true;
      scale = DecimalNumeral::cFractionUnit / 10;
    }
    if (in.AtEnd()) return;  // the numeral may go on in the next chunk
  }
  while (!in.AtEnd() && Ascii::Numeric().Contains(in.Peek())) {
    uint64_t digit = in.Take() - '0';
    // For ".25" scale is 10^17, then 10^16, giving 25 * 10^16; after 18 digits it is 0.
    value.fraction += digit * scale;
    scale /= 10;
  }
  if (!in.AtEnd()) acceptor.AcceptNumeral(value);
}
