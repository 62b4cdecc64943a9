// Range<T>: a half-open range {start, end}, here of byte offsets into a parsed stream.
#pragma once

template <class T>
struct Range {
  constexpr Range() : start(), end() {}
  constexpr Range(T start, T end) : start(start), end(end) {}
  constexpr T Length() const { return end - start; }
  constexpr bool operator==(const Range& other) const { return start == other.start && end == other.end; }
  constexpr bool operator!=(const Range& other) const { return !(*this == other); }

  T start;
  T end;
};
