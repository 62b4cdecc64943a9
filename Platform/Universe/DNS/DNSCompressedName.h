// DNSCompressedName: the bytes of one domain name as it stands in a message: zero or
// more labels (a length byte of 0 to 63 and that many bytes), ended by a zero byte or by
// a two-byte compression pointer, which are included. A borrowed range of the message.
#pragma once

#include "ConstData.h"
#include "Data.h"
#include "Platform/Universe/DNS/DNSErrors.h"

class DNSCompressedName : public ConstData {
public:
  static constexpr unsigned char cMaxLabelLength = 63;  // bytes
  static constexpr unsigned char cPointerMark = 0xC0;   // a length byte of 192 or more
  static constexpr unsigned cPointerReach = 1u << 14;   // bytes: a pointer's 14-bit offset
  static constexpr unsigned cPointerLength = 2;         // bytes

  DNSCompressedName() = default;
  explicit DNSCompressedName(ConstData bytes) : ConstData(bytes) {}
};

// The name from the start of the range: BadDNSCompressedName when it does not end
// within the range or uses a reserved label type (a length byte of 64 to 191).
ConstData operator>>(ConstData in, DNSCompressedName& name);
// The bytes as they are; DNSCompressedNameTooLong without room for them.
Data operator<<(Data out, const DNSCompressedName& name);
