// WordLexeme: a run of bytes of one set (a word), delivered to a WordLexemeAcceptor.
// The word buffer is storage of the owner, borrowed with the set, the optional filter
// (through which bytes enter the buffer, null for none) and the acceptor. A word that
// ends inside one chunk and needs no filter is delivered straight from the input,
// whatever its length; otherwise it is collected in the buffer, and a word that fills
// the buffer is reported as an overflow, so the longest word delivered from the buffer
// is one byte shorter than it. The byte set is copied.
#pragma once

#include "ConstData.h"
#include "Data.h"
#include "Platform/Universe/Basics/ByteSet.h"
#include "Platform/Universe/Basics/DataFilter.h"
#include "Platform/Universe/Parsing/Lexeme.h"

class WordLexemeAcceptor {
public:
  virtual ~WordLexemeAcceptor() = default;
  // The word is valid only during the call.
  virtual void AcceptWord(ConstData word) = 0;
  virtual void AcceptWordOverflow() = 0;
};

class WordLexeme : public Lexeme {
public:
  WordLexeme(const ByteSet& wordBytes, Data buffer, WordLexemeAcceptor& acceptor)
      : wordBytes(wordBytes), word(buffer), acceptor(acceptor), filter(nullptr) {}
  WordLexeme(const ByteSet& wordBytes, Data buffer, DataFilter& filter, WordLexemeAcceptor& acceptor)
      : wordBytes(wordBytes), word(buffer), acceptor(acceptor), filter(&filter) {}
  WordLexeme(const WordLexeme&) = delete;
  WordLexeme& operator=(const WordLexeme&) = delete;

  void Start() override { word.Reset(); }
  void Lex(ConstBuffer& in) override;
  void End() override { Send(); }

private:
  void Send();

  ByteSet wordBytes;
  // Written part: the word collected so far; its start is the buffer's start.
  Buffer word;
  WordLexemeAcceptor& acceptor;
  DataFilter* filter;
};
