// HexDecoder: a DataFilter from hexadecimal text to bytes. It skips every byte that is not
// a hexadecimal digit and carries an odd digit over to the next call, so it is one object
// per stream; reset it with operator()() before each.
#pragma once

#include "Platform/Universe/Basics/ByteSet.h"
#include "Platform/Universe/Basics/DataFilter.h"

class HexDecoder : public DataFilter {
public:
  HexDecoder() : pending(0) {}

  using DataFilter::operator();
  // Clears the pending digit.
  DataFilter& operator()() {
    pending = 0;
    return *this;
  }
  void operator()(ConstBuffer& in, Buffer& out) override;

  static unsigned char Decode(unsigned char first, unsigned char second);
  // Consumes bytes until one belongs to the set and returns it; 0 when the input runs out.
  static unsigned char GetFiltered(ConstBuffer& in, const ByteSet& set);

private:
  unsigned char pending;  // the first digit of an unfinished pair, 0 when none
};
