/*
 * Reads IPv4 headers and packets in place. The header reader does the bounds checks, and both
 * packet readers start with it: the strict one adds the checksum and total-length tests, while the
 * lenient one takes whatever follows the header, so a datagram cut short can still be read.
 * Results are assigned after the last check, so a throw leaves the caller's object unchanged.
 */
#include "Platform/Universe/IP/IP4Packet.h"

#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/IP/IP4Checksum.h"

namespace {

constexpr uint16_t cDontFragmentBit = 0x4000;
constexpr uint16_t cMoreFragmentsBit = 0x2000;
constexpr uint16_t cFragmentOffsetMask = 0x1FFF;

}  // namespace

ConstData operator>>(ConstData in, IP4Header& header) {
  if (in.Length() < IP4Header::cFixedLength) throw BadIP4Packet();
  const unsigned char* p = in.Start();
  const unsigned version = p[0] >> 4;
  // The low four bits count 32-bit words: a first byte of 0x45 is version 4 with 5 * 4 = 20 bytes,
  // thus no options.
  const size_t headerLength = size_t(p[0] & 0x0F) * 4;
  if (version != IP4Header::cVersion || headerLength < IP4Header::cFixedLength || headerLength > in.Length())
    throw BadIP4Packet();
  IP4Header read;
  read.typeOfService = p[1];
  read.totalLength = ReadBigEndian16(p + 2);
  read.identification = ReadBigEndian16(p + 4);
  const uint16_t fragment = ReadBigEndian16(p + 6);
  read.dontFragment = (fragment & cDontFragmentBit) != 0;
  read.moreFragments = (fragment & cMoreFragmentsBit) != 0;
  // Kept in the wire's units of 8 bytes: 185 stands for byte 1480.
  read.fragmentOffset = fragment & cFragmentOffsetMask;
  read.timeToLive = p[8];
  read.protocol = p[9];
  read.source = IPAddress::ReadFrom(p + 12);
  read.destination = IPAddress::ReadFrom(p + 16);
  read.options = ConstData(p + IP4Header::cFixedLength, p + headerLength);
  header = read;
  return ConstData(p + headerLength, in.End());
}

ConstData operator>>(ConstData in, IP4Packet& packet) {
  IP4Header header;
  const ConstData afterHeader = in >> header;
  // The options as read include their padding, so their length is a multiple of 4, HeaderSize adds
  // nothing, and the result equals the header length read.
  const size_t headerSize = header.HeaderSize();
  if (IP4Checksum(ConstData(in.Start(), headerSize)) != 0) throw BadIP4Packet();
  if (header.totalLength > in.Length()) throw IP4PacketTooLong();
  // A total length that does not even cover the header would make the payload's end lie
  // before its start.
  if (header.totalLength < headerSize) throw BadIP4Packet();
  packet.header = header;
  packet.payload = ConstData(afterHeader.Start(), in.Start() + header.totalLength);
  return ConstData(in.Start() + header.totalLength, in.End());
}

ConstData operator>>(ConstData in, const IP4PacketIgnoringLength& reading) {
  IP4Header header;
  const ConstData afterHeader = in >> header;
  reading.packet.header = header;
  reading.packet.payload = afterHeader;
  return ConstData(in.End(), in.End());
}
