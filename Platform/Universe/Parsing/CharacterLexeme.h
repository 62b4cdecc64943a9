// CharacterLexeme: a token of exactly one byte, delivered to a CharacterAcceptor. It
// borrows its acceptor.
#pragma once

#include "Platform/Universe/Parsing/Lexeme.h"

class CharacterAcceptor {
public:
  virtual ~CharacterAcceptor() = default;
  virtual void AcceptCharacter(unsigned char c) = 0;
};

class CharacterLexeme : public Lexeme {
public:
  explicit CharacterLexeme(CharacterAcceptor& acceptor) : acceptor(acceptor), done(false) {}

  void Start() override { done = false; }
  void Lex(ConstBuffer& in) override;
  void End() override {}

private:
  CharacterAcceptor& acceptor;
  bool done;
};
