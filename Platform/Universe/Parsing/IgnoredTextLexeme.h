// IgnoredTextLexeme: skips a run of bytes of one set (white space) and delivers nothing.
// It keeps a copy of its set.
#pragma once

#include "Platform/Universe/Basics/ByteSet.h"
#include "Platform/Universe/Parsing/Lexeme.h"

class IgnoredTextLexeme : public Lexeme {
public:
  explicit IgnoredTextLexeme(const ByteSet& skipped) : skipped(skipped) {}

  void Start() override {}
  void Lex(ConstBuffer& in) override {
    while (!in.AtEnd() && skipped.Contains(in.Peek())) in.Advance(1);
  }
  void End() override {}

private:
  ByteSet skipped;
};
