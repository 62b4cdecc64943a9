// ServiceRecord and AddressRecord: an SRV and an A record read from a DNS reply, with
// the instant their data expire. Their names refer into the reply, which must outlive
// them.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Platform/Universe/DNS/DNSName.h"
#include "Platform/Universe/DNS/DNSRecord.h"
#include "Platform/Universe/IP/IPAddress.h"
#include "Platform/Universe/Time/Instant.h"

struct ServiceRecord {
  // The record must be of type SRV; its data are read here (the codec's errors pass on).
  ServiceRecord(const DNSRecord& record, ConstData message, Instant now);

  DNSName owner;
  DNSName target;
  uint16_t port;
  uint16_t priority;
  uint16_t weight;
  Instant expiration;  // the reading time plus the record's TTL
};

struct AddressRecord {
  // The record must be of type A; its data are read here (the codec's errors pass on).
  AddressRecord(const DNSRecord& record, ConstData message, Instant now);

  DNSName owner;
  IPAddress address;
  Instant expiration;  // the reading time plus the record's TTL
};
