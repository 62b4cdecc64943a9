// TimeParser: the parser of the date-time language. It turns the lexer's tokens into
// grammar symbols and feeds their numbers to the semantics object, which it borrows.
#pragma once

#include "Parser.h"
#include "Platform/Universe/Time/TimeAutomaton.h"
#include "Platform/Universe/Time/TimeLanguage.h"
#include "Platform/Universe/Time/TimeLexer.h"

class TimeParser : public TimeLexemeAcceptor {
public:
  explicit TimeParser(TimeRPNSemantics& semantics);

  void AcceptReservedWord(TimeParsingAction action) override;
  // Unknown words, and words of four letters or more, are syntax errors.
  void AcceptOrdinaryWord(ConstData word) override;
  void AcceptWordOverflow() override;
  void AcceptOneDigit(uint32_t value) override;
  void AcceptTwoDigits(uint32_t value) override;
  void AcceptThreeDigits(uint32_t value) override;
  void AcceptFourDigits(uint32_t value) override;
  void AcceptOtherNumeral() override;
  // "," ":" "+" "-"; any other byte is a syntax error.
  void AcceptCharacter(unsigned char c) override;
  void Reset() override;
  void AcceptEnd() override;

private:
  void Token(TimeLanguage::PartOfSpeech kind, long value);

  TimeRPNSemantics& semantics;
  Parser<TimeLanguage, TimeRPNSemantics> parser;
};
