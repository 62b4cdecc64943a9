// Byte ranges: copies, comparisons and searches.
#include "ConstData.h"
#include "Data.h"

#include <algorithm>

// Copies, compares and searches byte ranges without allocating, except where a string is made.
// Each copy moves as many bytes as the shorter side holds and returns an unused rest: here of the
// source, in the other operator of the target.
ConstData ConstData::operator>>(Data target) const {
  size_t n = std::min(Length(), target.Length());
  if (n) std::memmove(target.Start(), start, n);
  return ConstData(start + n, end);
}

Data Data::operator<<(ConstData source) const {
  size_t n = std::min(Length(), source.Length());
  // memmove allows the two ranges to overlap; the test on n keeps null pointers of empty ranges
  // away from it.
  if (n) std::memmove(start, source.Start(), n);
  return Data(start + n, end);
}

bool ConstData::StartsWith(ConstData prefix) const {
  return prefix.Length() <= Length() && (prefix.IsEmpty() || std::memcmp(start, prefix.Start(), prefix.Length()) == 0);
}

bool ConstData::EndsWith(ConstData suffix) const {
  return suffix.Length() <= Length() &&
         (suffix.IsEmpty() || std::memcmp(end - suffix.Length(), suffix.Start(), suffix.Length()) == 0);
}

bool ConstData::Contains(ConstData part) const {
  if (part.IsEmpty()) return true;
  if (part.Length() > Length()) return false;
  // The last place where the part still fits: 5 bytes and a part of 2 give start + 3. The length
  // test above keeps this from falling before start.
  const unsigned char* last = end - part.Length();
  for (const unsigned char* p = start; p <= last; ++p)
    if (*p == part[0] && std::memcmp(p, part.Start(), part.Length()) == 0) return true;
  return false;
}

bool operator==(const ConstData& a, const ConstData& b) {
  return a.Length() == b.Length() && (a.IsEmpty() || std::memcmp(a.Start(), b.Start(), a.Length()) == 0);
}

std::string MakeString(ConstData data) {
  return std::string(reinterpret_cast<const char*>(data.Start()), data.Length());
}
