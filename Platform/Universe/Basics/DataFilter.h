// DataFilter: moves bytes from an input cursor to an output cursor, changing them on the
// way. It may stop early when the output is full; the caller calls again with more room.
// The base filter copies. Filters are used by reference and borrow both cursors.
#pragma once

#include "Platform/Universe/Basics/Buffer.h"

class DataFilter {
public:
  constexpr DataFilter() {}
  virtual ~DataFilter() = default;

  // Consumes from in, produces into out and advances both. The base copies (out << in).
  virtual void operator()(ConstBuffer& in, Buffer& out);

  // Wrappers: an empty input does nothing; otherwise the input gets a fresh cursor.
  void operator()(ConstData in, Buffer& out);
  void operator()(ConstData in, Data out);
  void operator()(ConstBuffer& in, Data out);

  // The shared copying filter; it has no state, so any thread may use it.
  static DataFilter copy;
};
