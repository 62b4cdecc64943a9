// Stringy: the owned string of the whole system (names, paths, settings, messages).
// It owns one NUL-terminated heap buffer of exactly its size, or none for the empty
// string; copies are deep and every change allocates a new buffer.
#pragma once

#include <cstdint>

#include "ConstData.h"

class Stringy {
public:
  Stringy() : text(nullptr), size(0) {}
  // Null gives the empty string without a buffer; "" gives a one-byte buffer.
  Stringy(const char* text);
  Stringy(const Stringy& other);
  Stringy(Stringy&& other) noexcept : text(other.text), size(other.size) {
    other.text = nullptr;
    other.size = 0;
  }
  // n bytes and a NUL; n = 0 gives the empty string without a buffer.
  Stringy(const char* bytes, const unsigned long& n);
  Stringy(const unsigned char* bytes, const unsigned long& n);
  Stringy(const ConstData& data);
  // Decimal text, with '-' for negative values.
  Stringy(const int& value);
  Stringy(const unsigned long& value);
  Stringy(const unsigned& value);
  Stringy(const long& value);
  Stringy(const long long& value);
  Stringy(const unsigned long long& value);
  ~Stringy();

  // The byte at i; 0 without a buffer or when i is not below the size.
  char operator[](unsigned long i) const { return text && i < size ? text[i] : 0; }

  Stringy& operator=(const char* other);
  Stringy& operator=(const Stringy& other);
  Stringy& operator=(Stringy&& other) noexcept;

  Stringy& operator+=(const Stringy& other);
  Stringy& operator+=(const char* other);
  Stringy& operator+=(char byte);  // the NUL byte is ignored
  Stringy& operator+=(const ConstData& data);

  unsigned long GetLength() const { return size ? size - 1 : 0; }
  // Bytes of the buffer including its NUL; 0 without a buffer.
  uint32_t GetSize() const { return size; }
  bool HasBuffer() const { return text != nullptr; }
  // Never null: the empty text when there is no buffer.
  const char* GetText() const { return text ? text : ""; }
  // The bytes without the NUL.
  operator ConstData() const { return ConstData(GetText(), GetLength()); }

  // Counts below 0 count as 0 and are clamped to the text.
  Stringy Mid(long start, long count) const;
  Stringy Mid(long start) const;
  Stringy Left(long n) const;
  Stringy Right(long n) const;

  // Remove blanks, tabs, LF and CR at the start (and at both ends); a string of nothing
  // but those loses its buffer.
  void TrimLeft();
  void StripLeadingAndTrailingWhite();

  // The index of the first occurrence, or -1.
  long Find(char c) const;

  // strcmp order; no buffer and a one-byte buffer both count as empty.
  int Compare(const Stringy& other) const;
  // Over the whole buffers including their NUL, so no buffer differs from "".
  int CompareNoCase(const Stringy& other) const;
  bool EqualIgnoringCase(const Stringy& other) const;

private:
  void Assign(const void* bytes, unsigned long n);  // n bytes and a NUL; 0 frees
  void AssignText(const char* source);
  void Append(const void* bytes, unsigned long n);
  void Adopt(char* buffer, uint32_t newSize);

  char* text;
  uint32_t size;
};

Stringy operator+(const Stringy& a, const Stringy& b);

inline bool operator==(const Stringy& a, const Stringy& b) { return a.Compare(b) == 0; }
inline bool operator!=(const Stringy& a, const Stringy& b) { return a.Compare(b) != 0; }
inline bool operator<(const Stringy& a, const Stringy& b) { return a.Compare(b) < 0; }
inline bool operator>(const Stringy& a, const Stringy& b) { return a.Compare(b) > 0; }
inline bool operator<=(const Stringy& a, const Stringy& b) { return a.Compare(b) <= 0; }
inline bool operator>=(const Stringy& a, const Stringy& b) { return a.Compare(b) >= 0; }
inline bool operator==(const Stringy& a, const char* b) { return a.Compare(Stringy(b)) == 0; }
inline bool operator!=(const Stringy& a, const char* b) { return a.Compare(Stringy(b)) != 0; }
inline bool operator==(const char* a, const Stringy& b) { return Stringy(a).Compare(b) == 0; }
inline bool operator!=(const char* a, const Stringy& b) { return Stringy(a).Compare(b) != 0; }
