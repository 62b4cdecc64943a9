// LineReceiver: the receiver of a line stream. A line is the bytes received between two
// breaks (possibly in several Receive calls, never holding CR or LF); an empty line is a
// break with no Receive before it; the last line need not end with a break. Positions are
// byte offsets into the stream. Not owned by its makers.
#pragma once

#include "ConstData.h"
#include "Platform/Universe/Receivers/Range.h"

class LineReceiver {
public:
  constexpr LineReceiver() {}
  virtual ~LineReceiver() = default;

  // A stream begins at the given offset.
  virtual void Start(unsigned long) {}
  // The next bytes of the current line; valid only during the call.
  virtual void Receive(ConstData) {}
  // The break that ends the current line, as the offsets it occupies (one or two bytes).
  virtual void ReceiveLineBreak(Range<unsigned long>) {}
  // The stream is complete; the offset just past its last byte.
  virtual void ReceiveEnd(unsigned long) {}

  static LineReceiver ignore;
};
