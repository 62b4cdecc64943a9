/*
 * Picks the lexeme for the next token of an interval text from its first byte.
 */
#include "Platform/Universe/Time/IntervalLexer.h"

#include "Platform/Universe/Basics/Ascii.h"

IntervalLexer::IntervalLexer(IntervalLexemeAcceptor& acceptor)
    : Lexer(acceptor),
      wordBuffer(),
      words(Ascii::Alphabetic(), Data(wordBuffer, sizeof wordBuffer), Ascii::lowerCase, IntervalReservedWords(),
            acceptor),
      numerals(acceptor),
      blanks(Ascii::WhiteSpace()),
      characters(acceptor) {}

Lexeme& IntervalLexer::ChooseLexeme(unsigned char first) {
  if (Ascii::WhiteSpace().Contains(first)) return blanks;
  if (Ascii::Alphabetic().Contains(first)) return words;
  if (NumericWithPeriod.Contains(first)) return numerals;
  // Everything else arrives as a single character, so a minus sign ends in the parser's
  // ParsingFailure and no negative interval can be written.
  return characters;
}
