// ConstData: a borrowed, read-only byte range {start, end}.
// It does not own the bytes it points to: it is only valid while whoever owns them keeps
// them alive and unchanged, so it is not in general safe to store one. Copied freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

class Data;

class ConstData {
public:
  constexpr ConstData() : start(nullptr), end(nullptr) {}
  // The pair form takes only a real pointer as its end, so ConstData(p, 0) cannot
  // silently mean an end of null.
  template <class P,
            typename std::enable_if<std::is_pointer<P>::value && std::is_convertible<P, const unsigned char*>::value,
                                    int>::type = 0>
  constexpr ConstData(const unsigned char* start, P end) : start(start), end(end) {}
  ConstData(const void* start, size_t length)
      : start(static_cast<const unsigned char*>(start)), end(static_cast<const unsigned char*>(start) + length) {}
  // A NUL-terminated text without its NUL; null gives the empty range.
  ConstData(const char* text)
      : start(reinterpret_cast<const unsigned char*>(text)),
        end(reinterpret_cast<const unsigned char*>(text) + (text ? std::strlen(text) : 0)) {}

  const unsigned char* Start() const { return start; }
  const unsigned char* End() const { return end; }
  size_t Length() const { return static_cast<size_t>(end - start); }
  bool IsEmpty() const { return start == end; }
  unsigned char operator[](size_t i) const { return start[i]; }

  // Copies as much as fits into the target; returns the part of this range not copied.
  ConstData operator>>(Data target) const;

  // False when the given range is longer than this one; an empty argument is always true.
  bool StartsWith(ConstData prefix) const;
  bool EndsWith(ConstData suffix) const;
  // An empty range is contained in any range.
  bool Contains(ConstData part) const;

private:
  const unsigned char* start;
  const unsigned char* end;
};

bool operator==(const ConstData& a, const ConstData& b);
inline bool operator!=(const ConstData& a, const ConstData& b) { return !(a == b); }

std::string MakeString(ConstData data);
