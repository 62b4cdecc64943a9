// ConstArrayOf<T>: a borrowed, read-only range of T elements {first, past the last}, the typed
// twin of ConstData. It owns nothing: whoever owns the elements keeps them alive and
// unchanged while the range is used. Copied freely.
#pragma once

#include <cstddef>
#include <vector>

template <class T>
class ConstArrayOf {
public:
  constexpr ConstArrayOf() : first(nullptr), past(nullptr) {}
  constexpr ConstArrayOf(const T* start, size_t count) : first(start), past(start + count) {}
  ConstArrayOf(const std::vector<T>& elements) : first(elements.data()), past(elements.data() + elements.size()) {}

  const T* begin() const { return first; }
  const T* end() const { return past; }
  size_t Length() const { return static_cast<size_t>(past - first); }
  bool IsEmpty() const { return first == past; }
  const T& operator[](size_t i) const { return first[i]; }

private:
  const T* first;
  const T* past;  // one beyond the last element
};
