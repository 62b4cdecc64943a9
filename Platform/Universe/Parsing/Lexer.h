// Lexer: a push-driven DataReceiver that cuts the incoming bytes into lexemes, each
// chosen by its first byte (ChooseLexeme, supplied by each language's lexer). A token
// may be split across any number of Receive calls. The lexer borrows its end acceptor;
// the lexemes belong to the concrete lexer.
#pragma once

#include "ConstData.h"
#include "Platform/Universe/Parsing/Lexeme.h"
#include "Platform/Universe/Receivers/DataReceiver.h"

// Told when a text starts (Reset) and when it has ended (AcceptEnd).
class EndLexemeAcceptor {
public:
  virtual ~EndLexemeAcceptor() = default;
  virtual void Reset() = 0;
  virtual void AcceptEnd() = 0;
};

class Lexer : public DataReceiver {
public:
  explicit Lexer(EndLexemeAcceptor& endAcceptor) : current(nullptr), endAcceptor(endAcceptor) {}
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;

  void Start() override;
  void Receive(ConstData text) override;
  void ReceiveEnd() override;

protected:
  virtual Lexeme& ChooseLexeme(unsigned char first) = 0;

private:
  Lexeme* current;
  EndLexemeAcceptor& endAcceptor;
};
