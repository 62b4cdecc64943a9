// DNSMessageHeader: the 12-byte header of a DNS message (RFC 1035 section 4.1.1). The Z
// bits are ignored when read and written as 0; OPCODE and RCODE keep their low 4 bits.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Data.h"
#include "Platform/Universe/DNS/DNSErrors.h"

struct DNSMessageHeader {
  static constexpr unsigned cLength = 12;  // bytes

  uint16_t id = 0;
  bool qr = false;  // a response
  uint8_t opcode = 0;
  bool aa = false;  // authoritative answer
  bool tc = false;  // truncated
  bool rd = false;  // recursion desired
  bool ra = false;  // recursion available
  uint8_t rcode = 0;
  uint16_t qdCount = 0;
  uint16_t anCount = 0;
  uint16_t nsCount = 0;
  uint16_t arCount = 0;
};

// BadDNSMessageHeader with fewer than 12 bytes.
ConstData operator>>(ConstData in, DNSMessageHeader& header);
// DNSMessageHeaderTooLong with room for fewer than 12 bytes.
Data operator<<(Data out, const DNSMessageHeader& header);
