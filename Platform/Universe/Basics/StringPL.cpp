// The growable string with its length header in front of the text.
#include "Platform/Universe/Basics/StringPL.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "Platform/Universe/Basics/CheckedArithmetic.h"
#include "Platform/Universe/Basics/Exceptions.h"

namespace {
// The header sits right before the text, in the same allocation.
constexpr size_t cHeaderSize = sizeof(BufferInfo);
}  // namespace

// The result points past the header, so callers handle it as plain text and the header is found by
// stepping back cHeaderSize bytes. The text bytes are left unset; writing the NUL is up to the
// caller.
char* AllocateStringBufferOfSize(uint32_t n) {
  unsigned char* block = static_cast<unsigned char*>(::operator new(cHeaderSize + n));
  BufferInfo* info = reinterpret_cast<BufferInfo*>(block);
  info->bufferLength = n;
  info->stringLength = 0;
  return reinterpret_cast<char*>(block + cHeaderSize);
}

// Takes the text address and steps back to the one operator new returned. Null must be accepted:
// Set passes it while a string is being constructed.
void DeleteStringBuffer(char* text) {
  if (text) ::operator delete(text - cHeaderSize);
}

// Valid only for addresses from AllocateStringBufferOfSize, since the bytes in front of the text
// are taken as its header.
BufferInfo& GetBufferInfoOfString(char* text) { return *reinterpret_cast<BufferInfo*>(text - cHeaderSize); }
const BufferInfo& GetBufferInfoOfString(const char* text) {
  return *reinterpret_cast<const BufferInfo*>(text - cHeaderSize);
}

// A new exact buffer holding n bytes and a NUL; the old one goes only after the copy.
void StringPL::Set(const char* bytes, uint32_t n) {
  // The source may lie in the old buffer, as when a string is assigned its own tail, hence the
  // copy before the delete. If the allocation throws, the old text is still in place. "abc" gets a
  // 4-byte buffer.
  char* buffer = AllocateStringBufferOfSize(n + 1);
  if (n) std::memcpy(buffer, bytes, n);
  buffer[n] = 0;
  GetBufferInfoOfString(buffer).stringLength = n;
  char* old = text;
  text = buffer;
  DeleteStringBuffer(old);
}

// The text starts as null so that Set finds no old buffer to free.
StringPL::StringPL() : text(nullptr) { Set("", 0); }
StringPL::StringPL(const char* source) : text(nullptr) {
  Set(source ? source : "", source ? static_cast<uint32_t>(std::strlen(source)) : 0);
}
// strnlen looks at no more than n bytes, so the source needs no NUL when it holds at least n
// bytes.
StringPL::StringPL(const char* source, unsigned n) : text(nullptr) {
  Set(source ? source : "", source ? static_cast<uint32_t>(strnlen(source, n)) : 0);
}
StringPL::StringPL(const StringPL& other) : text(nullptr) { Set(other.text, static_cast<uint32_t>(other.GetLength())); }
StringPL::~StringPL() { DeleteStringBuffer(text); }

StringPL& StringPL::operator=(const char* other) {
  // Assigning the string's own text changes nothing and is skipped; a pointer further into it goes
  // through Set.
  if (other != text) Set(other ? other : "", other ? static_cast<uint32_t>(std::strlen(other)) : 0);
  return *this;
}

StringPL& StringPL::operator=(const StringPL& other) {
  if (this != &other) Set(other.text, static_cast<uint32_t>(other.GetLength()));
  return *this;
}

void StringPL::MakeEmpty() {
  text[0] = 0;
  GetBufferInfoOfString(text).stringLength = 0;
}

StringPL& StringPL::operator+=(const char* more) {
  if (!more) return *this;
  BufferInfo& info = GetBufferInfoOfString(text);
  // Measured before the bytes move: appending a string to itself overwrites the NUL that strlen
  // stops at.
  uint64_t added = std::strlen(more);
  // The sum is taken in 64 bits so that it cannot wrap before it is compared with the 32-bit
  // limit.
  uint64_t needed = uint64_t(info.stringLength) + added + 1;
  if (needed > cMaximumU32) throw std::bad_alloc();
  if (needed <= info.bufferLength) {
    // memmove: the appended text may be a part of this one.
    std::memmove(text + info.stringLength, more, added);
    info.stringLength += static_cast<uint32_t>(added);
    text[info.stringLength] = 0;
    return *this;
  }
  // With 5 bytes held in a 6-byte buffer and 8 more to add, needed is 14 and the size goes 6, 12,
  // 24. Starting from at least 1 lets the doubling make progress.
  uint64_t bufferLength = info.bufferLength ? info.bufferLength : 1;
  while (bufferLength < needed) bufferLength *= 2;
  // Doubling may pass the 32-bit limit although the text itself fits; the exact size is used then.
  if (bufferLength > cMaximumU32) bufferLength = needed;
  char* buffer = AllocateStringBufferOfSize(static_cast<uint32_t>(bufferLength));
  // The old buffer stays alive until both copies are done, because `more` may point into it and
  // `info` refers to its header.
  std::memcpy(buffer, text, info.stringLength);
  std::memcpy(buffer + info.stringLength, more, added);
  uint32_t length = info.stringLength + static_cast<uint32_t>(added);
  buffer[length] = 0;
  GetBufferInfoOfString(buffer).stringLength = length;
  DeleteStringBuffer(text);
  text = buffer;
  return *this;
}

StringPL StringPL::operator+(const char* more) const {
  StringPL result(*this);
  result += more;
  return result;
}

char StringPL::GetAt(int i) const {
  if (i < 0 || i >= GetLength()) throw StringPLOutOfBoundsException();
  return text[i];
}

StringPL StringPL::Mid(int start, int count) const {
  int length = GetLength();
  // A start equal to the length is allowed and gives the empty text.
  if (start < 0 || start > length || count < 0) throw StringPLOutOfBoundsException();
  // Comparing with length - start avoids the overflow that start + count could have. On "hello",
  // Mid(3, 10) takes 2 bytes.
  if (count > length - start) count = length - start;
  return StringPL(text + start, static_cast<unsigned>(count));
}

// A start beyond the end makes the count negative, but the start check throws for it anyway.
StringPL StringPL::Mid(int start) const { return Mid(start, GetLength() - start); }

// An n above the length gives the whole text, while a negative n reaches Mid as its count and
// throws.
StringPL StringPL::Left(int n) const { return Mid(0, n < GetLength() ? n : GetLength()); }

int StringPL::Compare(const char* other) const { return std::strcmp(text, other ? other : ""); }
int StringPL::CompareNoCase(const char* other) const { return strcasecmp(text, other ? other : ""); }
bool StringPL::EqualsIgnoringCase(const char* other) const { return CompareNoCase(other) == 0; }

namespace {

// The first position at or after `from` where `s` stands in the text of `length` bytes,
// by the given n-byte comparison, or -1.
template <typename Compare>
int FindFrom(const char* text, int length, const char* s, int from, Compare compare) {
  if (!s) return -1;
  int n = static_cast<int>(std::strlen(s));
  // The last possible position is length - n: for 5 bytes and a 2-byte s it is 3. When s is longer
  // than the text this is negative, so no start passes. An empty s is accepted even at from =
  // length.
  if (from < 0 || from > length - n) return -1;
  for (int i = from; i <= length - n; ++i)
    if (compare(text + i, s, static_cast<size_t>(n)) == 0) return i;
  return -1;
}

}  // namespace

int StringPL::Find(const char* s, int from) const {
  return FindFrom(text, GetLength(), s, from,
                  [](const char* a, const char* b, size_t n) { return std::memcmp(a, b, n); });
}

int StringPL::FindNoCase(const char* s, int from) const { return FindFrom(text, GetLength(), s, from, strncasecmp); }

int StringPL::Find(char c, int from) const {
  int length = GetLength();
  // Unlike the string search, a start equal to the length finds nothing, as there is no byte to
  // compare there.
  if (from < 0 || from >= length) return -1;
  for (int i = from; i < length; ++i)
    if (text[i] == c) return i;
  return -1;
}
