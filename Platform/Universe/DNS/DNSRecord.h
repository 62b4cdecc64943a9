// DNSRecord: one resource record: the owner name as it stands in the message, TYPE,
// CLASS, TTL and the RDATA, both borrowed ranges of the message.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Data.h"
#include "Platform/Universe/DNS/DNSCompressedName.h"
#include "Platform/Universe/DNS/DNSErrors.h"
#include "Platform/Universe/DNS/DNSName.h"
#include "Platform/Universe/DNS/DNSNameCompressor.h"

struct DNSRecord {
  static constexpr unsigned cFixedLength = 10;      // bytes between the name and the data
  static constexpr size_t cMaxDataLength = 0xFFFF;  // bytes
  static constexpr uint16_t cTypeA = 1;
  static constexpr uint16_t cTypeSRV = 33;
  static constexpr uint16_t cClassIN = 1;

  size_t Length() const { return name.Length() + data.Length() + cFixedLength; }

  DNSCompressedName name;
  uint16_t type = 0;
  uint16_t dnsClass = 0;
  uint32_t ttl = 0;  // seconds
  ConstData data;
};

// The name, the fixed fields and RDLENGTH bytes of data, referred to in place
// (BadDNSRecord when any of them is missing).
ConstData operator>>(ConstData in, DNSRecord& record);
// The name through the compressor, then the fields and the data. Data longer than
// 65535 bytes or too little room throw DNSRecordTooLong.
Data WriteDNSRecord(Data out, const DNSName& name, uint16_t type, uint16_t dnsClass, uint32_t ttl, ConstData data,
                    DNSNameCompressor& compressor);
