// IntervalLexer: cuts interval texts into "day"/"days" (at most four letters, any case),
// decimal numerals with an optional fraction, single characters and white space. It owns
// its lexemes and borrows the acceptor, the parser of the interval language.
#pragma once

#include "Platform/Universe/Basics/ByteSet.h"
#include "Platform/Universe/Parsing/CharacterLexeme.h"
#include "Platform/Universe/Parsing/FloatingPointNumeralLexeme.h"
#include "Platform/Universe/Parsing/IgnoredTextLexeme.h"
#include "Platform/Universe/Parsing/Lexer.h"
#include "Platform/Universe/Parsing/ReservedWordLexeme.h"
#include "Platform/Universe/Time/IntervalLanguage.h"

class IntervalLexemeAcceptor : public ReservedWordAcceptor<IntervalLanguage::PartOfSpeech>,
                               public FloatingPointNumeralLexemeAcceptor,
                               public CharacterAcceptor,
                               public EndLexemeAcceptor {};

class IntervalLexer : public Lexer {
public:
  // Bytes of the word buffer: the longest word is one shorter.
  static constexpr unsigned cWordBufferSize = 5;
  // The bytes that start a numeral: "0" to "9" and ".".
  static constexpr ByteSet NumericWithPeriod = ByteSet().WithRange('0', '9').With('.');

  explicit IntervalLexer(IntervalLexemeAcceptor& acceptor);

protected:
  Lexeme& ChooseLexeme(unsigned char first) override;

private:
  unsigned char wordBuffer[cWordBufferSize];
  ReservedWordLexeme<IntervalLanguage::PartOfSpeech> words;
  FloatingPointNumeralLexeme numerals;
  IgnoredTextLexeme blanks;
  CharacterLexeme characters;
};
