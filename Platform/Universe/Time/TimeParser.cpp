/*
 * Each token from the lexer becomes one grammar symbol that is appended to the parser and shifted.
 * Words and numerals also push one number to the semantics object, while punctuation pushes none.
 * Tokens outside the language throw ParsingFailure.
 */
#include "Platform/Universe/Time/TimeParser.h"

TimeParser::TimeParser(TimeRPNSemantics& semantics)
    : semantics(semantics), parser(TimeLanguage::TheGrammar(), semantics) {}

void TimeParser::Token(TimeLanguage::PartOfSpeech kind, long value) {
  // The number is pushed between Append and Shift; keep this order, since parser and semantics
  // work on the same semantics object.
  parser.Append(kind);
  semantics.PushNumber(value);
  parser.Shift();
}

void TimeParser::AcceptReservedWord(TimeParsingAction action) { Token(action.kind, action.value); }

void TimeParser::AcceptOrdinaryWord(ConstData) { throw ParsingFailure(); }

void TimeParser::AcceptWordOverflow() { throw ParsingFailure(); }

void TimeParser::AcceptOneDigit(uint32_t value) { Token(TimeLanguage::oneDigit, value); }

void TimeParser::AcceptTwoDigits(uint32_t value) { Token(TimeLanguage::twoDigits, value); }

void TimeParser::AcceptThreeDigits(uint32_t value) { Token(TimeLanguage::threeDigits, value); }

void TimeParser::AcceptFourDigits(uint32_t value) { Token(TimeLanguage::fourDigits, value); }

void TimeParser::AcceptOtherNumeral() { throw ParsingFailure(); }

void TimeParser::AcceptCharacter(unsigned char c) {
  TimeLanguage::PartOfSpeech kind;
  switch (c) {
    case ',':
      kind = TimeLanguage::comma;
      break;
    case ':':
      kind = TimeLanguage::colon;
      break;
    case '+':
      kind = TimeLanguage::plus;
      break;
    case '-':
      kind = TimeLanguage::minus;
      break;
    default:
      throw ParsingFailure();
  }
  parser.Append(kind);
  parser.Shift();
}

void TimeParser::Reset() {
  // Parser and semantics are cleared together, so neither keeps symbols or numbers of an earlier
  // text that the other has dropped.
  parser.Reset();
  semantics.Reset();
}

void TimeParser::AcceptEnd() { parser.Flush(); }
