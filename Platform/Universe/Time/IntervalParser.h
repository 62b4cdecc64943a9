// IntervalParser: the parser of the interval language. It turns the lexer's tokens into
// grammar symbols and feeds the numerals to the semantics object, which it borrows.
#pragma once

#include "Parser.h"
#include "Platform/Universe/Time/IntervalAutomaton.h"
#include "Platform/Universe/Time/IntervalLanguage.h"
#include "Platform/Universe/Time/IntervalLexer.h"

class IntervalParser : public IntervalLexemeAcceptor {
public:
  explicit IntervalParser(IntervalRPNSemantics& semantics);

  void AcceptNumeral(const DecimalNumeral& value) override;
  void AcceptReservedWord(IntervalLanguage::PartOfSpeech kind) override;
  // Words other than "day" and "days" are syntax errors.
  void AcceptOrdinaryWord(ConstData word) override;
  void AcceptWordOverflow() override;
  // "," and ":"; any other byte is a syntax error.
  void AcceptCharacter(unsigned char c) override;
  void Reset() override;
  void AcceptEnd() override;

private:
  IntervalRPNSemantics& semantics;
  Parser<IntervalLanguage, IntervalRPNSemantics> parser;
};
