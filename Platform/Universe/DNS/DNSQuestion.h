// DNSQuestion: one entry of a message's question section: the name as it stands in the
// message (a borrowed range), QTYPE and QCLASS.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Data.h"
#include "Platform/Universe/DNS/DNSCompressedName.h"
#include "Platform/Universe/DNS/DNSErrors.h"
#include "Platform/Universe/DNS/DNSName.h"
#include "Platform/Universe/DNS/DNSNameCompressor.h"

struct DNSQuestion {
  static constexpr unsigned cFixedLength = 4;  // bytes after the name

  size_t Length() const { return name.Length() + cFixedLength; }

  DNSCompressedName name;
  uint16_t type = 0;
  uint16_t dnsClass = 0;
};

// The name, then type and class (BadDNSQuestion when they are missing).
ConstData operator>>(ConstData in, DNSQuestion& question);
// The name through the compressor, then type and class (DNSQuestionTooLong).
Data WriteDNSQuestion(Data out, const DNSName& name, uint16_t type, uint16_t dnsClass, DNSNameCompressor& compressor);
