// TimeLexer: cuts date-time texts into weekday, month and zone words (at most three
// letters, any case), numerals by their digit count, single characters and white space.
// It owns its lexemes and borrows the acceptor, the parser of the date-time language.
#pragma once

#include <cstdint>

#include "Platform/Universe/Parsing/CharacterLexeme.h"
#include "Platform/Universe/Parsing/IgnoredTextLexeme.h"
#include "Platform/Universe/Parsing/Lexer.h"
#include "Platform/Universe/Parsing/ReservedWordLexeme.h"
#include "Platform/Universe/Time/TimeLanguage.h"

class TimeNumeralLexemeAcceptor {
public:
  virtual ~TimeNumeralLexemeAcceptor() = default;
  virtual void AcceptOneDigit(uint32_t value) = 0;
  virtual void AcceptTwoDigits(uint32_t value) = 0;
  virtual void AcceptThreeDigits(uint32_t value) = 0;
  virtual void AcceptFourDigits(uint32_t value) = 0;
  // Five digits or more.
  virtual void AcceptOtherNumeral() = 0;
};

// A run of decimal digits, delivered by its count.
class TimeNumeralLexeme : public Lexeme {
public:
  static constexpr uint32_t cMaxDigits = 4;

  explicit TimeNumeralLexeme(TimeNumeralLexemeAcceptor& acceptor) : acceptor(acceptor) {}

  void Start() override;
  void Lex(ConstBuffer& in) override;
  void End() override { Deliver(); }

private:
  void Deliver();

  TimeNumeralLexemeAcceptor& acceptor;
  uint32_t value = 0;
  uint32_t digitCount = 0;
};

class TimeLexemeAcceptor : public ReservedWordAcceptor<TimeParsingAction>,
                           public TimeNumeralLexemeAcceptor,
                           public CharacterAcceptor,
                           public EndLexemeAcceptor {};

class TimeLexer : public Lexer {
public:
  // Bytes of the word buffer: the longest word is one shorter.
  static constexpr unsigned cWordBufferSize = 4;

  explicit TimeLexer(TimeLexemeAcceptor& acceptor);

protected:
  Lexeme& ChooseLexeme(unsigned char first) override;

private:
  unsigned char wordBuffer[cWordBufferSize];
  ReservedWordLexeme<TimeParsingAction> words;
  TimeNumeralLexeme numerals;
  IgnoredTextLexeme blanks;
  CharacterLexeme characters;
};
