// Lexeme: one kind of token of a small language, cut from pushed bytes. Lexeme objects
// belong to their lexer and are reused; Start resets them.
#pragma once

#include "Platform/Universe/Basics/Buffer.h"

class Lexeme {
public:
  virtual ~Lexeme() = default;

  virtual void Start() = 0;
  // Consumes the bytes that belong to the lexeme. Stopping before the end of in means
  // it saw a byte not its own and has delivered its token; consuming everything means
  // the token may go on in the next chunk.
  virtual void Lex(ConstBuffer& in) = 0;
  // Delivers whatever is pending at the end of the text.
  virtual void End() = 0;
};
