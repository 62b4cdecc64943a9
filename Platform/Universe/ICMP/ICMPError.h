// ICMPError: the body of a destination-unreachable (type 3) or time-exceeded (type 11)
// message: 4 bytes that are not interpreted, then the start of the datagram that caused
// it, quoted. The quote is a borrowed range of the bytes read.
#pragma once

#include "ConstData.h"
#include "Platform/Universe/Basics/Exceptions.h"

// Fewer than 4 bytes.
VYR_EXCEPTION_CLASS(ICMPErrorTooShort);

struct ICMPError {
  static constexpr unsigned cUnusedLength = 4;  // bytes before the quote

  ConstData quotedDatagram;
};

// The quote is the rest of the range; nothing is left over.
ConstData operator>>(ConstData in, ICMPError& error);
