/*
 * Both readers share one routine and differ in the checksum test alone; the writer produces what
 * the checking reader accepts.
 */
#include "Platform/Universe/ICMP/ICMPMessage.h"

#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/IP/IP4Checksum.h"

namespace {

ConstData ReadMessage(ConstData in, ICMPMessage& message, bool checkSum) {
  if (in.Length() < ICMPMessage::cHeaderLength) throw BadICMPMessage();
  // A message summed together with its correct checksum gives 0. The test precedes the
  // assignments, so a rejected message leaves the target as it was.
  if (checkSum && IP4Checksum(in) != 0) throw BadICMPMessage();
  message.type = in[0];
  message.code = in[1];
  message.body = ConstData(in.Start() + ICMPMessage::cHeaderLength, in.End());
  return ConstData(in.End(), in.End());
}

}  // namespace

ICMPMessage::ICMPMessage(ConstData bytes) { ReadMessage(bytes, *this, true); }

ConstData operator>>(ConstData in, ICMPMessage& message) { return ReadMessage(in, message, true); }

ConstData operator>>(ConstData in, ICMPMessageIgnoringChecksum reading) {
  return ReadMessage(in, reading.message, false);
}

Data operator<<(Data out, const ICMPMessage& message) {
  const size_t length = ICMPMessage::cHeaderLength + message.body.Length();
  if (out.Length() < length) throw ICMPMessageTooLong();
  unsigned char* p = out.Start();
  p[0] = message.type;
  p[1] = message.code;
  // The checksum field must count as 0 while the sum is taken; the result replaces it once the
  // body is in place.
  WriteBigEndian16(p + 2, 0);
  Data(p + ICMPMessage::cHeaderLength, out.End()) << message.body;
  WriteBigEndian16(p + 2, IP4Checksum(ConstData(p, length)));
  return Data(p + length, out.End());
}
