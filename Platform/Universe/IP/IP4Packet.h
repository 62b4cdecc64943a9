// The IPv4 header that precedes every datagram a raw socket receives, and the packet of
// header and payload. Both are read in place: options and payload are borrowed ranges
// of the bytes read, valid while those bytes are. Readers take the unread bytes and
// return what follows what they consumed; on a failure they consume nothing.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/IP/IPAddress.h"

// Too few bytes for a header, a version other than 4, a header length out of range, a
// header checksum that does not hold, or a total length shorter than the header.
VYR_EXCEPTION_CLASS(BadIP4Packet);
// A total length beyond the bytes there are.
VYR_EXCEPTION_CLASS(IP4PacketTooLong);

class IP4Header {
public:
  static constexpr unsigned cFixedLength = 20;  // bytes before the options
  static constexpr unsigned char cVersion = 4;
  static constexpr unsigned char cProtocolICMP = 1;

  // The header's size on the wire: the fixed part, the options and their padding.
  size_t HeaderSize() const { return cFixedLength + options.Length() + OptionPaddingSize(); }
  // The bytes that pad the options to a multiple of 4.
  size_t OptionPaddingSize() const { return 3 - ((options.Length() + 3) % 4); }

  uint8_t typeOfService = 0;
  uint16_t totalLength = 0;
  uint16_t identification = 0;
  bool dontFragment = false;
  bool moreFragments = false;
  uint16_t fragmentOffset = 0;  // 13 bits
  uint8_t timeToLive = 0;
  uint8_t protocol = 0;
  IPAddress source;
  IPAddress destination;
  ConstData options;
};

struct IP4Packet {
  IP4Header header;
  ConstData payload;
};

// Selects the lenient packet reader: the header, and everything after it as the payload.
struct IP4PacketIgnoringLength {
  IP4Packet& packet;
};

// The header alone; its checksum is not tested here.
ConstData operator>>(ConstData in, IP4Header& header);
// Header and payload: the header checksum must hold and the total length must cover the
// header and lie within the bytes there are; the payload runs up to the total length.
ConstData operator>>(ConstData in, IP4Packet& packet);
// Neither the checksum nor the total length is tested; nothing is left over.
ConstData operator>>(ConstData in, const IP4PacketIgnoringLength& reading);
