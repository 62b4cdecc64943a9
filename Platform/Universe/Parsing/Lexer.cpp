#include "Platform/Universe/Parsing/Lexer.h"

#include "Parser.h"

void Lexer::Start() {
  current = nullptr;
  endAcceptor.Reset();
}

void Lexer::Receive(ConstData text) {
  if (text.IsEmpty()) return;
  ConstBuffer in(text);
  if (current == nullptr) {
    current = &ChooseLexeme(in.Peek());
    current->Start();
  }
  current->Lex(in);
  // A lexeme that stops early has delivered already; the next byte starts a new one.
  while (!in.AtEnd()) {
    const unsigned char* before = in.Current();
    current = &ChooseLexeme(in.Peek());
    current->Start();
    current->Lex(in);
    // A lexeme chosen for a byte it does not take would be chosen again forever.
    if (in.Current() == before) throw ParsingFailure();
  }
}

void Lexer::ReceiveEnd() {
  if (current != nullptr) {
    Lexeme* last = current;
    current = nullptr;
    last->End();
  }
  endAcceptor.AcceptEnd();
}
