// TokenTable: a sorted, static table of lower-case names and their values, searched by
// binary search and closed by a default value. The table borrows its rows: they are a
// static array that lives as long as the program.
//
// A table is an array of TokenTableAssociation sorted strictly ascending by byte-wise
// comparison of the tokens, closed by one row whose token is null and whose value is
// the default. The comparison is exact: callers lower the word before looking it up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ConstData.h"

template <class T>
struct TokenTableAssociation {
  const char* token;
  T value;
};

template <class T>
class TokenTable {
public:
  explicit TokenTable(const TokenTableAssociation<T>* rows)
      : pairs(rows), count(Count(rows)), defaultValue(&rows[Count(rows)].value) {}

  // The rows before the closing null token.
  static uint32_t Count(const TokenTableAssociation<T>* rows) {
    uint32_t n = 0;
    while (rows[n].token != nullptr) ++n;
    return n;
  }

  // Tables must be sorted for LookFor to find every row.
  bool Sorted() const {
    for (uint32_t i = 1; i < count; ++i) {
      if (CompareToken(pairs[i - 1].token, ConstData(pairs[i].token)) >= 0) return false;
    }
    return true;
  }

  // The value of the row whose token equals the word, or null.
  const T* LookFor(ConstData word) const {
    uint32_t low = 0;
    uint32_t high = count;
    while (low < high) {
      uint32_t middle = low + (high - low) / 2;
      int order = CompareToken(pairs[middle].token, word);
      if (order == 0) return &pairs[middle].value;
      if (order < 0)
        low = middle + 1;
      else
        high = middle;
    }
    return nullptr;
  }

  // The found value, else the default value.
  const T& operator[](ConstData word) const {
    const T* found = LookFor(word);
    return found ? *found : *defaultValue;
  }

private:
  // Byte-wise, unsigned; on a common prefix the shorter text comes first.
  static int CompareToken(const char* token, ConstData word) {
    const unsigned char* t = reinterpret_cast<const unsigned char*>(token);
    size_t length = word.Length();
    for (size_t i = 0; i < length; ++i) {
      if (t[i] == 0) return -1;
      if (t[i] != word[i]) return static_cast<int>(t[i]) - static_cast<int>(word[i]);
    }
    return t[length] == 0 ? 0 : 1;
  }

  const TokenTableAssociation<T>* pairs;
  uint32_t count;
  const T* defaultValue;
};
