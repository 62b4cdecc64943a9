/*
 * Sorts input by its first character into blanks, words, numerals and single characters. A numeral
 * gathers its value and digit count, and the count decides which acceptor method gets it, because
 * the grammar tells years, days and zones apart by their length.
 */
#include "Platform/Universe/Time/TimeLexer.h"

#include "Platform/Universe/Basics/Ascii.h"

void TimeNumeralLexeme::Start() {
  value = 0;
  digitCount = 0;
}

void TimeNumeralLexeme::Lex(ConstBuffer& in) {
  while (!in.AtEnd() && Ascii::Numeric().Contains(in.Peek())) {
    uint32_t digit = in.Take() - '0';
    // Past four digits only the count matters, and it stops at five.
    if (digitCount <= cMaxDigits) {
      // Five digits at most enter the value, so it cannot overflow: "197012" stops at 19701 with a
      // count of 5.
      value = value * 10 + digit;
      ++digitCount;
    }
  }
  // At the end of the buffer the numeral may continue in the next one, so delivery waits for more
  // input or End().
  if (!in.AtEnd()) Deliver();
}

void TimeNumeralLexeme::Deliver() {
  switch (digitCount) {
    case 1:
      acceptor.AcceptOneDigit(value);
      break;
    case 2:
      acceptor.AcceptTwoDigits(value);
      break;
    case 3:
      acceptor.AcceptThreeDigits(value);
      break;
    case 4:
      acceptor.AcceptFourDigits(value);
      break;
    default:
      acceptor.AcceptOtherNumeral();
      break;
  }
}

TimeLexer::TimeLexer(TimeLexemeAcceptor& acceptor)
    : Lexer(acceptor),
      wordBuffer(),
      words(Ascii::Alphabetic(), Data(wordBuffer, sizeof wordBuffer), Ascii::lowerCase, TimeReservedWords(), acceptor),
      numerals(acceptor),
      blanks(Ascii::WhiteSpace()),
      characters(acceptor) {}

Lexeme& TimeLexer::ChooseLexeme(unsigned char first) {
  if (Ascii::WhiteSpace().Contains(first)) return blanks;
  if (Ascii::Alphabetic().Contains(first)) return words;
  if (Ascii::Numeric().Contains(first)) return numerals;
  return characters;
}
