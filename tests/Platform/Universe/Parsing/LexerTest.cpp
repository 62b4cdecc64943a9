// The lexer and its lexemes, on a small test language that uses every lexeme kind.
#include "Platform/Universe/Parsing/Lexer.h"

#include "Parser.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Parsing/CharacterLexeme.h"
#include "Platform/Universe/Parsing/FloatingPointNumeralLexeme.h"
#include "Platform/Universe/Parsing/IgnoredTextLexeme.h"
#include "Platform/Universe/Parsing/ReservedWordLexeme.h"
#include "Platform/Universe/Parsing/WordLexeme.h"

namespace {

const TokenTableAssociation<int> cSortedReserved[] = {{"ab", 2}, {"abc", 1}, {nullptr, 0}};

// Records every token as text: R<value>, O<word>, V (overflow), W<word>, N<whole>.<fraction>, C<c>, E.
class Recorder : public ReservedWordAcceptor<int>,
                 public WordLexemeAcceptor,
                 public FloatingPointNumeralLexemeAcceptor,
                 public CharacterAcceptor,
                 public EndLexemeAcceptor {
public:
  std::string tokens;
  void AcceptReservedWord(int value) override { tokens += "R" + std::to_string(value) + " "; }
  void AcceptOrdinaryWord(ConstData word) override { tokens += "O" + MakeString(word) + " "; }
  void AcceptWord(ConstData word) override { tokens += "W" + MakeString(word) + " "; }
  void AcceptWordOverflow() override { tokens += "V "; }
  void AcceptNumeral(const DecimalNumeral& n) override {
    tokens += "N" + std::to_string(n.whole) + "." + std::to_string(n.fraction) + " ";
  }
  void AcceptCharacter(unsigned char c) override { tokens += std::string("C") + char(c) + " "; }
  void Reset() override { tokens += "S "; }
  void AcceptEnd() override { tokens += "E"; }
};

// Letters: reserved words (lowered, 4-byte buffer); digits: "_"-words without a filter
// (2-byte buffer); "0-9" and ".": numerals; blanks ignored; anything else a character.
class TestLexer : public Lexer {
public:
  explicit TestLexer(Recorder& recorder)
      : Lexer(recorder),
        reservedBuffer(),
        plainBuffer(),
        reserved(Ascii::Alphabetic(), Data(reservedBuffer, sizeof reservedBuffer), Ascii::lowerCase, table, recorder),
        plain(ByteSet().With('_'), Data(plainBuffer, sizeof plainBuffer), recorder),
        numeral(recorder),
        blanks(Ascii::WhiteSpace()),
        character(recorder) {}

protected:
  Lexeme& ChooseLexeme(unsigned char first) override {
    if (Ascii::WhiteSpace().Contains(first)) return blanks;
    if (Ascii::Alphabetic().Contains(first)) return reserved;
    if (first == '_') return plain;
    if ((first >= '0' && first <= '9') || first == '.') return numeral;
    return character;
  }

private:
  TokenTable<int> table{cSortedReserved};
  unsigned char reservedBuffer[4];
  unsigned char plainBuffer[2];
  ReservedWordLexeme<int> reserved;
  WordLexeme plain;
  FloatingPointNumeralLexeme numeral;
  IgnoredTextLexeme blanks;
  CharacterLexeme character;
};

std::string LexInChunks(const std::string& text, size_t split) {
  Recorder recorder;
  TestLexer lexer(recorder);
  lexer.Start();
  lexer.Receive(ConstData(text.data(), split));
  lexer.Receive(ConstData(text.data() + split, text.size() - split));
  lexer.ReceiveEnd();
  return recorder.tokens;
}

std::string LexBytewise(const std::string& text) {
  Recorder recorder;
  TestLexer lexer(recorder);
  lexer.Start();
  for (char c : text) lexer.Receive(ConstData(&c, 1));
  lexer.ReceiveEnd();
  return recorder.tokens;
}

TEST(Lexer, CutsEveryLexemeKind) {
  struct Case {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"", "S E"},
      {"ABC ab abcd abcdef Zz", "S R1 R2 V V Ozz E"},
      {"12.5 .5 7 1. 1.2.3",
       "S N12.500000000000000000 N0.500000000000000000 N7.0 N1.0 N1.200000000000000000 "
       "N0.300000000000000000 E"},
      {"0.000001", "S N0.1000000000000 E"},
      {"a,+", "S Oa C, C+ E"},
      {"__ _ ___", "S W__ W_ V E"},
      {"\t\r\n x", "S Ox E"},
  };
  for (const Case& c : cases) EXPECT_EQ(LexInChunks(c.text, 0), c.tokens) << c.text;
}

TEST(Lexer, PlainWordEndingInsideAChunkHasNoLengthLimit) {
  // Delivered straight from the input, without the 2-byte buffer.
  EXPECT_EQ(LexInChunks("_____,", 6), "S W_____ C, E");
  EXPECT_EQ(LexInChunks("_____,", 3), "S V C, E");
}

TEST(Lexer, NumeralKeepsItsValueExactly) {
  EXPECT_EQ(LexInChunks("99999999999999999999999", 0), "S N18446744073709551615.0 E");
  EXPECT_EQ(LexInChunks("0.1234567890123456789", 0), "S N0.123456789012345678 E");
}

TEST(Lexer, GivesTheSameTokensForEverySplitOfTwoChunks) {
  const std::string text = "ABC 12.25,ab\t_ .75 zz_0.5";
  const std::string whole = LexInChunks(text, text.size());
  for (size_t split = 0; split <= text.size(); ++split) {
    std::string tokens = LexInChunks(text, split);
    EXPECT_EQ(tokens, whole) << "split at " << split;
  }
  EXPECT_EQ(LexBytewise(text), whole);
}

}  // namespace

namespace {

// Chooses the blank-skipping lexeme for blanks and letters alike: a letter is taken by
// no lexeme.
class LexerWithoutLetters : public Lexer {
public:
  explicit LexerWithoutLetters(Recorder& recorder) : Lexer(recorder), blanks(Ascii::WhiteSpace()) {}

protected:
  Lexeme& ChooseLexeme(unsigned char) override { return blanks; }

private:
  IgnoredTextLexeme blanks;
};

}  // namespace

// A byte that the lexeme chosen for it does not take would be offered to it forever:
// the lexer refuses the text instead, wherever the byte stands in the chunk.
TEST(Lexer, RefusesAByteThatItsLexemeDoesNotTake) {
  for (const char* text : {"x", "  x", " \t x  ", "\nx"}) {
    SCOPED_TRACE(text);
    Recorder recorder;
    LexerWithoutLetters lexer(recorder);
    lexer.Start();
    EXPECT_THROW(lexer.Receive(ConstData(text)), ParsingFailure);
  }
  // The blanks alone, and a blank that ends one chunk and goes on in the next, are taken.
  Recorder recorder;
  LexerWithoutLetters lexer(recorder);
  lexer.Start();
  EXPECT_NO_THROW(lexer.Receive(ConstData("  ")));
  EXPECT_NO_THROW(lexer.Receive(ConstData(" \t")));
  lexer.ReceiveEnd();
  EXPECT_EQ(recorder.tokens, "S E");
  // Once a chunk has been taken, the next chunk's first byte is offered anew.
  lexer.Start();
  lexer.Receive(ConstData("  "));
  EXPECT_THROW(lexer.Receive(ConstData("x")), ParsingFailure);
}
