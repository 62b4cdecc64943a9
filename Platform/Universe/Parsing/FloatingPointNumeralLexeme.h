// FloatingPointNumeralLexeme: a decimal numeral with an optional fraction ("12",
// "2.5", ".5", "1."), delivered to a FloatingPointNumeralLexemeAcceptor. The value is
// accumulated in integers, not in a double, so that the languages built on it can
// compute exactly (a double cannot hold every microsecond of a 64-bit interval, and
// summing fraction digits in doubles loses the last one). It borrows its acceptor.
#pragma once

#include <cstdint>

#include "Platform/Universe/Parsing/Lexeme.h"

// A decimal numeral read exactly: the whole part, clamped at the largest 64-bit value,
// and the first cFractionDigits digits of the fraction in units of 1/cFractionUnit.
struct DecimalNumeral {
  static constexpr unsigned cFractionDigits = 18;
  static constexpr uint64_t cFractionUnit = 1000000000000000000ULL;  // 10^18

  uint64_t whole = 0;
  uint64_t fraction = 0;  // below cFractionUnit
};

class FloatingPointNumeralLexemeAcceptor {
public:
  virtual ~FloatingPointNumeralLexemeAcceptor() = default;
  virtual void AcceptNumeral(const DecimalNumeral& value) = 0;
};

class FloatingPointNumeralLexeme : public Lexeme {
public:
  explicit FloatingPointNumeralLexeme(FloatingPointNumeralLexemeAcceptor& acceptor)
      : acceptor(acceptor), scale(0), afterPeriod(false) {}

  void Start() override;
  // A second "." ends the numeral and starts the next: "1.2.3" reads as 1.2 and .3.
  void Lex(ConstBuffer& in) override;
  void End() override { acceptor.AcceptNumeral(value); }

private:
  FloatingPointNumeralLexemeAcceptor& acceptor;
  DecimalNumeral value;
  // The place value of the next fraction digit, in units of 1/cFractionUnit; 0 once
  // the digits go beyond what is kept.
  uint64_t scale;
  bool afterPeriod;
};
