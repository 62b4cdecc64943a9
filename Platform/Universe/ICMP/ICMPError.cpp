/*
 * Splits an error body without copying; exactly 4 bytes give an empty quote.
 */
#include "Platform/Universe/ICMP/ICMPError.h"

ConstData operator>>(ConstData in, ICMPError& error) {
  if (in.Length() < ICMPError::cUnusedLength) throw ICMPErrorTooShort();
  error.quotedDatagram = ConstData(in.Start() + ICMPError::cUnusedLength, in.End());
  return ConstData(in.End(), in.End());
}
