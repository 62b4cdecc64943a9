/*
 * Copies decoded DNS record data into plain fields, turning each TTL into an absolute instant and
 * building names over the reply.
 */
#include "Platform/Universe/ServiceURLs/ServiceRecord.h"

#include "Platform/Universe/DNS/DNSIP4AddressRecordData.h"
#include "Platform/Universe/DNS/DNSServiceRecordData.h"

namespace {

// A TTL of 300 gives an instant 300 seconds after now.
Instant ExpirationOf(const DNSRecord& record, Instant now) { return now + TimeInterval::Second() * record.ttl; }

DNSServiceRecordData ServiceDataOf(const DNSRecord& record) {
  DNSServiceRecordData data;
  record.data >> data;
  return data;
}

}  // namespace

ServiceRecord::ServiceRecord(const DNSRecord& record, ConstData message, Instant now)
    : owner(record.name, message), expiration(ExpirationOf(record, now)) {
  const DNSServiceRecordData data = ServiceDataOf(record);
  // Names in DNS messages may be compressed into pointers to earlier bytes, so the target needs
  // the whole message.
  target = DNSName(data.target, message);
  port = data.port;
  priority = data.priority;
  weight = data.weight;
}

AddressRecord::AddressRecord(const DNSRecord& record, ConstData message, Instant now)
    : owner(record.name, message), expiration(ExpirationOf(record, now)) {
  DNSIP4AddressRecordData data;
  record.data >> data;
  address = data.address;
}
