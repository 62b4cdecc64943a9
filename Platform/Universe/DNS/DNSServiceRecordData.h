// DNSServiceRecordData: the RDATA of an SRV record (type 33, RFC 2782): priority,
// weight, port and the target name as it stands in the message (a borrowed range, which
// may end in a pointer into the message).
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Data.h"
#include "Platform/Universe/DNS/DNSCompressedName.h"
#include "Platform/Universe/DNS/DNSErrors.h"

struct DNSServiceRecordData {
  static constexpr unsigned cFixedLength = 6;  // bytes before the target

  size_t Length() const { return target.Length() + cFixedLength; }

  uint16_t priority = 0;
  uint16_t weight = 0;
  uint16_t port = 0;
  DNSCompressedName target;
};

// BadDNSServiceRecordData with fewer than 6 bytes; then the target name.
ConstData operator>>(ConstData in, DNSServiceRecordData& data);
// The fields and the target's bytes as they are; DNSServiceRecordDataTooLong.
Data operator<<(Data out, const DNSServiceRecordData& data);
