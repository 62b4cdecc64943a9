// Data: a borrowed, writable byte range {start, end}, the twin of ConstData.
// It does not own its bytes; the owner keeps them alive while the range is used.
#pragma once

#include "ConstData.h"

class Data {
public:
  constexpr Data() : start(nullptr), end(nullptr) {}
  template <class P, typename std::enable_if<std::is_pointer<P>::value && std::is_convertible<P, unsigned char*>::value,
                                             int>::type = 0>
  constexpr Data(unsigned char* start, P end) : start(start), end(end) {}
  Data(void* start, size_t length)
      : start(static_cast<unsigned char*>(start)), end(static_cast<unsigned char*>(start) + length) {}

  unsigned char* Start() const { return start; }
  unsigned char* End() const { return end; }
  size_t Length() const { return static_cast<size_t>(end - start); }
  bool IsEmpty() const { return start == end; }
  unsigned char& operator[](size_t i) const { return start[i]; }

  operator ConstData() const { return ConstData(start, end); }

  // Copies min(both lengths) bytes of the source into this range, safely when they
  // overlap; returns the unfilled rest of this range.
  Data operator<<(ConstData source) const;

private:
  unsigned char* start;
  unsigned char* end;
};
