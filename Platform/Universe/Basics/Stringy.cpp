// The owned string: exact-size buffers, deep copies.
#include "Platform/Universe/Basics/Stringy.h"

#include <cstring>
#include <new>

#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Basics/CheckedArithmetic.h"
#include "Platform/Universe/Basics/Numeral.h"

namespace {
// The size field is 32 bits; a longer text would wrap it.
void CheckSize(unsigned long long bytesWithNul) {
  // The callers count the NUL in, so the longest text allowed is one byte shorter than the limit.
  if (bytesWithNul > cMaximumU32) throw std::bad_alloc();
}

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

// Null leaves the string without a buffer, while "" passes through AssignText and gets its
// one-byte buffer. CompareNoCase tells the two apart.
Stringy::Stringy(const char* source) : text(nullptr), size(0) {
  if (source) AssignText(source);
}

// Copying the buffer byte for byte keeps a one-byte buffer as it is; copy assignment drops it
// instead.
Stringy::Stringy(const Stringy& other) : text(nullptr), size(0) {
  if (other.text) {
    text = new char[other.size];
    std::memcpy(text, other.text, other.size);
    size = other.size;
  }
}

Stringy::Stringy(const char* bytes, const unsigned long& n) : text(nullptr), size(0) { Assign(bytes, n); }
Stringy::Stringy(const unsigned char* bytes, const unsigned long& n) : text(nullptr), size(0) { Assign(bytes, n); }
Stringy::Stringy(const ConstData& data) : text(nullptr), size(0) { Assign(data.Start(), data.Length()); }

// The temporary Numeral lives until the delegated constructor has finished, so its digits can
// still be copied there. The other number constructors rely on the same.
Stringy::Stringy(const int& value) : Stringy(ConstData(Numeral(value))) {}
Stringy::Stringy(const unsigned long& value) : Stringy(ConstData(Numeral(value))) {}
Stringy::Stringy(const unsigned& value) : Stringy(ConstData(Numeral(value))) {}
Stringy::Stringy(const long& value) : Stringy(ConstData(Numeral(value))) {}
Stringy::Stringy(const long long& value) : Stringy(ConstData(Numeral(value))) {}
Stringy::Stringy(const unsigned long long& value) : Stringy(ConstData(Numeral(value))) {}

Stringy::~Stringy() { delete[] text; }

// Takes ownership of a buffer from new[], or null with size 0; newSize counts the NUL. The old
// buffer is freed at once, so callers must be done copying from it.
void Stringy::Adopt(char* buffer, uint32_t newSize) {
  delete[] text;
  text = buffer;
  size = newSize;
}

// n bytes and a NUL in a new buffer; n = 0 leaves no buffer. Safe when the bytes lie in
// the old buffer, which is freed only after the copy.
void Stringy::Assign(const void* bytes, unsigned long n) {
  // Returning here means `bytes` is not read when n is 0.
  if (n == 0) {
    Adopt(nullptr, 0);
    return;
  }
  // The 1ull makes the sum at least 64 bits wide, so the check sees the true size.
  CheckSize(n + 1ull);
  char* buffer = new char[n + 1];
  std::memcpy(buffer, bytes, n);
  buffer[n] = 0;
  Adopt(buffer, static_cast<uint32_t>(n + 1));
}

// A text with its NUL; "" keeps a one-byte buffer.
void Stringy::AssignText(const char* source) {
  size_t n = std::strlen(source) + 1;
  CheckSize(n);
  char* buffer = new char[n];
  std::memcpy(buffer, source, n);
  Adopt(buffer, static_cast<uint32_t>(n));
}

// The bytes may be this string's own text, as in s += s: both copies are finished before Adopt
// frees the old buffer. Appending 2 bytes to a 3-byte text allocates 6.
void Stringy::Append(const void* bytes, unsigned long n) {
  if (n == 0) return;
  unsigned long length = GetLength();
  CheckSize(static_cast<unsigned long long>(length) + n + 1);
  char* buffer = new char[length + n + 1];
  if (length) std::memcpy(buffer, text, length);
  std::memcpy(buffer + length, bytes, n);
  buffer[length + n] = 0;
  Adopt(buffer, static_cast<uint32_t>(length + n + 1));
}

Stringy& Stringy::operator=(const char* other) {
  // Covers assigning the string's own text and also null to a string without a buffer; in both
  // cases there is nothing to change.
  if (other == text) return *this;
  if (!other)
    Adopt(nullptr, 0);
  else
    AssignText(other);
  return *this;
}

Stringy& Stringy::operator=(const Stringy& other) {
  if (this == &other) return *this;
  // Sizes 0 and 1 both mean no text bytes, so an assigned "" leaves this string without a buffer.
  if (other.size < 2)
    Adopt(nullptr, 0);
  else
    Assign(other.text, other.size - 1);
  return *this;
}

// Like the copy: an empty source leaves no buffer.
Stringy& Stringy::operator=(Stringy&& other) noexcept {
  // An empty source keeps whatever buffer it has and frees it itself.
  if (this != &other && other.size < 2) {
    Adopt(nullptr, 0);
  } else if (this != &other) {
    // The buffer changes hands without an allocation, and the source must forget it or both
    // destructors would free it.
    delete[] text;
    text = other.text;
    size = other.size;
    other.text = nullptr;
    other.size = 0;
  }
  return *this;
}

Stringy& Stringy::operator+=(const Stringy& other) {
  // The size includes the NUL, so it has to exceed 1 before there is a byte to append.
  if (other.size > 1) Append(other.text, other.size - 1);
  return *this;
}

Stringy& Stringy::operator+=(const char* other) {
  if (other) Append(other, std::strlen(other));
  return *this;
}

Stringy& Stringy::operator+=(char byte) {
  if (byte) Append(&byte, 1);
  return *this;
}

Stringy& Stringy::operator+=(const ConstData& data) {
  Append(data.Start(), data.Length());
  return *this;
}

Stringy operator+(const Stringy& a, const Stringy& b) {
  Stringy result(a);
  result += b;
  return result;
}

Stringy Stringy::Mid(long start, long count) const {
  if (!text) return Stringy();
  long length = static_cast<long>(GetLength());
  // A negative start moves to 0 without shortening the count: on "hello", Mid(-2, 3) gives "hel",
  // and Mid(3, 10) is cut to "lo".
  if (start < 0) start = 0;
  if (count < 0) count = 0;
  if (start > length) return Stringy();
  if (count > length - start) count = length - start;
  return Stringy(text + start, static_cast<unsigned long>(count));
}

// The full length is always enough as a count; the two-argument form cuts it to what follows
// start.
Stringy Stringy::Mid(long start) const { return Mid(start, static_cast<long>(GetLength())); }

Stringy Stringy::Left(long n) const { return Mid(0, n); }

Stringy Stringy::Right(long n) const {
  long length = static_cast<long>(GetLength());
  // Clamping n to 0..length keeps length - n a valid start: Right(2) of "hello" becomes Mid(3, 2).
  if (n < 0) n = 0;
  if (n > length) n = length;
  return Mid(length - n, n);
}

void Stringy::TrimLeft() {
  if (!text) return;
  unsigned long length = GetLength(), i = 0;
  while (i < length && IsWhite(text[i])) ++i;
  // Assign copies before it frees, so it may read from the buffer being replaced. When everything
  // was white, the count is 0 and the buffer goes; when nothing was, no allocation is made.
  if (i) Assign(text + i, length - i);
}

void Stringy::StripLeadingAndTrailingWhite() {
  if (!text) return;
  unsigned long length = GetLength(), first = 0, last = length;
  while (first < last && IsWhite(text[first])) ++first;
  while (last > first && IsWhite(text[last - 1])) --last;
  // This also drops the one-byte buffer of "", which TrimLeft keeps.
  if (first == last)
    Adopt(nullptr, 0);
  else if (first != 0 || last != length)
    Assign(text + first, last - first);
}

long Stringy::Find(char c) const {
  for (unsigned long i = 0; i < GetLength(); ++i)
    if (text[i] == c) return static_cast<long>(i);
  return -1;
}

int Stringy::Compare(const Stringy& other) const {
  bool empty = size < 2, otherEmpty = other.size < 2;
  // Empty strings are settled here, the empty one sorting first, so strcmp never receives a null
  // text.
  if (empty || otherEmpty) return empty == otherEmpty ? 0 : empty ? -1 : 1;
  return std::strcmp(text, other.text);
}

int Stringy::CompareNoCase(const Stringy& other) const {
  // Only a missing buffer counts as less here; a one-byte buffer goes on to the byte comparison.
  if (!text || !other.text) return (!text && !other.text) ? 0 : !text ? -1 : 1;
  return Ascii::CompareUppercase(ConstData(text, size), ConstData(other.text, other.size));
}

bool Stringy::EqualIgnoringCase(const Stringy& other) const {
  return Ascii::EqualIgnoringCase(ConstData(text, size), ConstData(other.text, other.size));
}
