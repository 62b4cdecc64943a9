/*
 * Cuts a word from the input, collecting it in the buffer when it spans chunks or needs a filter.
 */
#include "Platform/Universe/Parsing/WordLexeme.h"

#include <algorithm>
#include <cstring>

void WordLexeme::Lex(ConstBuffer& in) {
  size_t n = 0;
  size_t remaining = in.Remaining();
  const unsigned char* first = in.Current();
  while (n < remaining && wordBytes.Contains(first[n])) ++n;
  bool ends = n < remaining;
  // Bytes collected from an earlier chunk rule out this shortcut, which would deliver only the
  // word's tail.
  if (ends && filter == nullptr && word.WrittenLength() == 0) {
    in.Advance(n);
    acceptor.AcceptWord(ConstData(first, n));
    return;
  }
  ConstBuffer part(first, n);
  if (filter != nullptr) {
    (*filter)(part, word);
  } else {
    size_t copied = std::min(n, word.Room());
    if (copied > 0) std::memcpy(word.Current(), first, copied);
    word.Advance(copied);
  }
  // Bytes beyond the buffer are dropped; a full buffer reports the overflow.
  in.Advance(n);
  if (ends) Send();
}

void WordLexeme::Send() {
  // A word of exactly 8 bytes collected in an 8-byte buffer also counts as overflow, since dropped
  // bytes leave no other trace.
  if (word.IsFull())
    acceptor.AcceptWordOverflow();
  else
    acceptor.AcceptWord(word.Written());
}
