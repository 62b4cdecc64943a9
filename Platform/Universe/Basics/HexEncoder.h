// HexEncoder: a DataFilter writing each byte as two lower-case hexadecimal digits. When
// only one byte of room is left it writes the high digit and keeps the low one for the
// next call; reset it with operator()() before each run.
#pragma once

#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Basics/DataFilter.h"

class HexEncoder : public DataFilter {
public:
  HexEncoder() : pending(0) {}

  using DataFilter::operator();
  DataFilter& operator()() {
    pending = 0;
    return *this;
  }
  void operator()(ConstBuffer& in, Buffer& out) override;

  static unsigned char Digit1(unsigned char byte) { return static_cast<unsigned char>(Ascii::HexDigit(byte >> 4)); }
  static unsigned char Digit0(unsigned char byte) { return static_cast<unsigned char>(Ascii::HexDigit(byte & 0x0F)); }

private:
  unsigned char pending;  // the low digit still to write, 0 when none
};
