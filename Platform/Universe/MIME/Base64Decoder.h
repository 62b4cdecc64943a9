// Base64Decoder: a DataFilter that decodes base64 text. It skips every byte outside the
// RFC 2045 alphabet (line ends, blanks, the "=" padding) and keeps the bits of a byte
// not yet complete between calls, so the text may be cut anywhere. One object per stream.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/DataFilter.h"

class Base64Decoder : public DataFilter {
public:
  // Forgets the bits of an earlier stream.
  void Reset();

  void operator()(ConstBuffer& in, Buffer& out) override;
  using DataFilter::operator();

  // Whether the value table agrees with the alphabet; a self-check, not called in operation.
  static bool TableIsCorrect();

private:
  uint32_t bits = 0;
  uint32_t count = 0;  // accumulated bits not yet written, 0 to 7 between bytes
};
