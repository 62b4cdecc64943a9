/*
 * Delivers one byte per Start, then leaves further input untouched.
 */
#include "Platform/Universe/Parsing/CharacterLexeme.h"

void CharacterLexeme::Lex(ConstBuffer& in) {
  if (done || in.AtEnd()) return;
  done = true;
  acceptor.AcceptCharacter(in.Take());
}
