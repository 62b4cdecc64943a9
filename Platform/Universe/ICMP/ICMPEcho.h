// ICMPEcho: the body of an echo request (type 8) or echo reply (type 0): identifier,
// sequence number and data. The data are a borrowed range of the bytes read (or to be
// written), valid while they are.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Data.h"
#include "Platform/Universe/Basics/Exceptions.h"

// Fewer than 4 bytes to read.
VYR_EXCEPTION_CLASS(ICMPEchoTooShort);
// Too little room to write.
VYR_EXCEPTION_CLASS(ICMPEchoTooLong);

struct ICMPEcho {
  static constexpr unsigned cHeaderLength = 4;  // bytes: identifier, sequence

  uint16_t identifier = 0;
  uint16_t sequence = 0;
  ConstData data;
};

// The data are the rest of the range; nothing is left over.
ConstData operator>>(ConstData in, ICMPEcho& echo);
Data operator<<(Data out, const ICMPEcho& echo);
