/*
 * Passes each token to the grammar parser as an Append followed by a Shift. The parser and this
 * class share one semantics object: numerals are pushed here, while the productions' actions
 * combine them.
 */
#include "Platform/Universe/Time/IntervalParser.h"

IntervalParser::IntervalParser(IntervalRPNSemantics& semantics)
    : semantics(semantics), parser(IntervalLanguage::TheGrammar(), semantics) {}

void IntervalParser::AcceptNumeral(const DecimalNumeral& value) {
  parser.Append(IntervalLanguage::numeral);
  // Pushed before Shift, so that a reduction it may set off finds the number on the stack.
  semantics.PushNumber(value);
  parser.Shift();
}

void IntervalParser::AcceptReservedWord(IntervalLanguage::PartOfSpeech kind) {
  parser.Append(kind);
  parser.Shift();
}

void IntervalParser::AcceptOrdinaryWord(ConstData) { throw ParsingFailure(); }

void IntervalParser::AcceptWordOverflow() { throw ParsingFailure(); }

void IntervalParser::AcceptCharacter(unsigned char c) {
  IntervalLanguage::PartOfSpeech kind;
  switch (c) {
    case ',':
      kind = IntervalLanguage::comma;
      break;
    case ':':
      kind = IntervalLanguage::colon;
      break;
    default:
      throw ParsingFailure();
  }
  parser.Append(kind);
  parser.Shift();
}

void IntervalParser::Reset() {
  parser.Reset();
  // Numbers left by an abandoned text would otherwise fill the small stack.
  semantics.Reset();
}

void IntervalParser::AcceptEnd() { parser.Flush(); }
