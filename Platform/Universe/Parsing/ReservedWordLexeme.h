// ReservedWordLexeme<T>: a word looked up in a TokenTable of reserved words. Found
// words reach the acceptor as their value, others as ordinary words. The languages
// build it over the alphabetic bytes with the case-lowering filter, so the looked-up
// word is lower case. It borrows the table (static), the filter and the acceptor; the
// word buffer is storage of the owner.
#pragma once

#include "ConstData.h"
#include "Data.h"
#include "TokenTable.h"
#include "Platform/Universe/Basics/ByteSet.h"
#include "Platform/Universe/Basics/DataFilter.h"
#include "Platform/Universe/Parsing/WordLexeme.h"

template <class T>
class ReservedWordAcceptor {
public:
  virtual ~ReservedWordAcceptor() = default;
  virtual void AcceptReservedWord(T value) = 0;
  virtual void AcceptOrdinaryWord(ConstData word) = 0;
  virtual void AcceptWordOverflow() = 0;
};

// The acceptor base comes first so that it exists before WordLexeme stores it.
template <class T>
class ReservedWordLexeme : private WordLexemeAcceptor, public WordLexeme {
public:
  ReservedWordLexeme(const ByteSet& wordBytes, Data buffer, DataFilter& filter, const TokenTable<T>& reserved,
                     ReservedWordAcceptor<T>& acceptor)
      : WordLexeme(wordBytes, buffer, filter, *this), acceptor(acceptor), reserved(reserved) {}

private:
  void AcceptWord(ConstData word) override {
    const T* value = reserved.LookFor(word);
    if (value)
      acceptor.AcceptReservedWord(*value);
    else
      acceptor.AcceptOrdinaryWord(word);
  }
  void AcceptWordOverflow() override { acceptor.AcceptWordOverflow(); }

  ReservedWordAcceptor<T>& acceptor;
  const TokenTable<T>& reserved;
};
