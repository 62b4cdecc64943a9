// Comparisons of borrowed NUL-terminated texts.
#include "Platform/Universe/Basics/ConstCString.h"

// Compares bytes as unsigned values, so 0x80 and above sort after ASCII, and stops at the first
// difference or at the end of the text.
int Compare(ConstCString a, ConstCString b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a.Text());
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b.Text());
  if (p == q) return 0;
  while (*p && *p == *q) ++p, ++q;
  return int(*p) - int(*q);
}

int Compare(ConstCString a, ConstData b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a.Text());
  if (p == b.Start()) return 0;
  for (size_t i = 0;; ++i, ++p) {
    unsigned q = i < b.Length() ? b[i] : 0;
    // The length decides here, not the byte: "ab" against a range of a, b and a 0 byte gives -1.
    if (*p == 0) return i < b.Length() ? -1 : 0;
    if (*p != q) return int(*p) - int(q);
  }
}
