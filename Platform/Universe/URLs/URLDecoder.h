// URLDecoder: a DataFilter that replaces "%" and two hex digits (either case) by the byte
// they give and passes malformed escapes and "+" through unchanged. It stops when the
// output is full and resumes on the next call, also in the middle of an escape, so an
// escape split across two inputs decodes whole. One object per stream.
#pragma once

#include "ConstData.h"
#include "Platform/Universe/Basics/DataFilter.h"

class Stringy;

class URLDecoder : public DataFilter {
public:
  URLDecoder() = default;

  using DataFilter::operator();
  void operator()(ConstBuffer& in, Buffer& out) override;
  // Writes an unfinished escape ("%" or "%" and one digit) as it stands while there is
  // room, for the end of the input.
  void Flush(Buffer& out);

private:
  enum State : unsigned char { plain, afterPercent, afterFirstDigit, holding };
  State state = plain;
  unsigned char held = 0;  // the first hex digit, or the byte still to write when holding
};

// The decoded text of the data; an unfinished escape at the very end is kept as text.
Stringy URLToStringy(ConstData data);
