// StringPL: a growable owned string whose text is preceded, in the same allocation, by
// its buffer length and string length. Appending doubles the buffer, so building a text
// piece by piece costs few allocations. It always has a buffer.
#pragma once

#include <cstdint>

struct BufferInfo {
  uint32_t bufferLength;  // bytes available for text and NUL
  uint32_t stringLength;  // bytes before the NUL
};

// n bytes of text room behind a BufferInfo header; returns the text address.
char* AllocateStringBufferOfSize(uint32_t n);
void DeleteStringBuffer(char* text);
BufferInfo& GetBufferInfoOfString(char* text);
const BufferInfo& GetBufferInfoOfString(const char* text);

class StringPL {
public:
  StringPL();                              // the empty text in a one-byte buffer
  StringPL(const char* text);              // null gives the empty text
  StringPL(const char* text, unsigned n);  // at most n bytes, stopping at a NUL
  StringPL(const StringPL& other);
  ~StringPL();

  StringPL& operator=(const char* other);
  StringPL& operator=(const StringPL& other);

  const char* AsChar() const { return text; }
  operator const char*() const { return text; }
  int GetLength() const { return static_cast<int>(GetBufferInfoOfString(text).stringLength); }
  uint32_t GetBufferLength() const { return GetBufferInfoOfString(text).bufferLength; }
  bool IsEmpty() const { return GetLength() == 0; }
  void MakeEmpty();  // keeps the buffer

  StringPL& operator+=(const char* more);
  StringPL operator+(const char* more) const;

  // StringPLOutOfBoundsException unless 0 <= i < length.
  char GetAt(int i) const;
  // StringPLOutOfBoundsException unless 0 <= start <= length and count >= 0.
  StringPL Mid(int start, int count) const;
  StringPL Mid(int start) const;
  StringPL Left(int n) const;

  int Compare(const char* other) const;
  int CompareNoCase(const char* other) const;
  bool EqualsIgnoringCase(const char* other) const;

  // The first index at or after from, or -1; an empty s is found at from.
  int Find(const char* s, int from) const;
  int FindNoCase(const char* s, int from) const;
  int Find(char c, int from) const;

private:
  void Set(const char* bytes, uint32_t n);

  char* text;
};
