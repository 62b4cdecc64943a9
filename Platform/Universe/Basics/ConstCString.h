// ConstCString: a borrowed pointer to one NUL-terminated text, for comparisons with other
// texts and byte ranges. It owns nothing; the text must outlive it. Plus the plain-text
// case-insensitive comparisons.
#pragma once

#include <strings.h>

#include "ConstData.h"

inline int CompareIgnoreCase(const char* a, const char* b) { return strcasecmp(a, b); }
inline int CompareIgnoreCaseN(const char* a, const char* b, unsigned long n) { return strncasecmp(a, b, n); }

class ConstCString {
public:
  // Null is taken as the empty text.
  constexpr ConstCString(const char* text) : text(text ? text : "") {}

  const char* Text() const { return text; }
  unsigned long Length() const { return std::strlen(text); }
  operator ConstData() const { return ConstData(text); }

private:
  const char* text;
};

// 0 for the same text; else the difference of the first differing bytes (unsigned).
int Compare(ConstCString a, ConstCString b);
// 0 when both start at the same address; the end of the range counts as a 0 byte, and
// -1 when the text ends while the range has more bytes.
int Compare(ConstCString a, ConstData b);

inline bool operator>=(ConstCString a, ConstCString b) { return Compare(a, b) >= 0; }
