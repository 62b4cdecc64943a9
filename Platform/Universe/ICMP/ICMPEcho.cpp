/*
 * Reads and writes the echo body in place. Both directions check the length first, so a failure
 * leaves the echo or the output untouched.
 */
#include "Platform/Universe/ICMP/ICMPEcho.h"

#include "Platform/Universe/Basics/ByteOrder.h"

ConstData operator>>(ConstData in, ICMPEcho& echo) {
  if (in.Length() < ICMPEcho::cHeaderLength) throw ICMPEchoTooShort();
  echo.identifier = ReadBigEndian16(in.Start());
  echo.sequence = ReadBigEndian16(in.Start() + 2);
  echo.data = ConstData(in.Start() + ICMPEcho::cHeaderLength, in.End());
  return ConstData(in.End(), in.End());
}

Data operator<<(Data out, const ICMPEcho& echo) {
  const size_t length = ICMPEcho::cHeaderLength + echo.data.Length();
  if (out.Length() < length) throw ICMPEchoTooLong();
  WriteBigEndian16(out.Start(), echo.identifier);
  WriteBigEndian16(out.Start() + 2, echo.sequence);
  // The check above covered header and data together, so the data fit here.
  Data(out.Start() + ICMPEcho::cHeaderLength, out.End()) << echo.data;
  return Data(out.Start() + length, out.End());
}
