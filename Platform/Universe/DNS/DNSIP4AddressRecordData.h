// DNSIP4AddressRecordData: the RDATA of an A record (type 1): one IPv4 address, first
// octet first.
#pragma once

#include "ConstData.h"
#include "Data.h"
#include "Platform/Universe/DNS/DNSErrors.h"
#include "Platform/Universe/IP/IPAddress.h"

struct DNSIP4AddressRecordData {
  static constexpr unsigned cLength = IPAddress::cWireLength;  // bytes

  IPAddress address;
};

// BadDNSIP4AddressRecordData with fewer than 4 bytes.
ConstData operator>>(ConstData in, DNSIP4AddressRecordData& data);
// DNSIP4AddressRecordDataTooLong with room for fewer than 4 bytes.
Data operator<<(Data out, const DNSIP4AddressRecordData& data);
