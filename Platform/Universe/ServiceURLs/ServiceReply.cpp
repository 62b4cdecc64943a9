/*
 * Turns a DNS reply into relay candidates in steps that share two vectors. The parse fills one
 * with SRV records and the other with A records. The pairing joins them by target name, emits
 * candidates and shrinks the service vector to the records left without an address. The lookup
 * loop then asks the system about whatever is still in that vector, so it must run after the
 * pairing.
 */
#include "Platform/Universe/ServiceURLs/ServiceReply.h"

#include <algorithm>
#include <string>

#include "Platform/Universe/DNS/DNSMessageHeader.h"
#include "Platform/Universe/DNS/DNSQuestion.h"
#include "Platform/Universe/DNS/DNSRecord.h"
#include "Platform/Universe/DNS/NameToIP4Addresses.h"

namespace {

// A candidate lasts only as long as the shorter-lived of its two sources: an SRV record good for
// 60 seconds and an address good for 3600 give an entry good for 60.
HostSelectorEntry EntryFor(const ServiceRecord& service, std::string name, IPAddress address, Instant expiration) {
  HostSelectorEntry entry;
  entry.name = std::move(name);
  entry.expiration = std::min(service.expiration, expiration);
  entry.address = address;
  entry.port = service.port;
  entry.priority = service.priority;
  entry.weight = service.weight;
  return entry;
}

// The text without one final "." (which MakeString always ends with).
ConstData WithoutFinalDot(ConstData text) {
  if (!text.IsEmpty() && text[text.Length() - 1] == '.') return ConstData(text.Start(), text.Length() - 1);
  return text;
}

// Final dots are ignored on both sides, and a suffix that is empty or just "." matches no name.
bool EndsWithSuffix(const std::string& name, ConstData suffix) {
  const ConstData bare = WithoutFinalDot(suffix);
  return !bare.IsEmpty() && WithoutFinalDot(ConstData(name.data(), name.size())).EndsWith(bare);
}

}  // namespace

void ParseServiceReply(ConstData serviceName, ConstData reply, Instant now, std::vector<ServiceRecord>& services,
                       std::vector<AddressRecord>& addresses) {
  DNSMessageHeader header;
  ConstData rest = reply >> header;
  if (!header.qr || header.rcode != 0 || header.tc) throw BadDNSReply();
  for (unsigned i = 0; i < header.qdCount; ++i) {
    DNSQuestion question;
    // The records start where the last question ends, so the questions are decoded although
    // nothing in them is used.
    rest = rest >> question;
  }
  // Three 16-bit counts can add up to 196605, more than 16 bits hold.
  const unsigned records = unsigned(header.anCount) + header.nsCount + header.arCount;
  for (unsigned i = 0; i < records; ++i) {
    DNSRecord record;
    rest = rest >> record;
    if (record.dnsClass != DNSRecord::cClassIN) continue;
    if (record.type == DNSRecord::cTypeSRV) {
      // The name is read together with the whole reply because a compressed name may point back to
      // text earlier in the message.
      if (!serviceName.IsEmpty() && DNSName(record.name, reply) == serviceName)
        services.emplace_back(record, reply, now);
    } else if (record.type == DNSRecord::cTypeA) {
      addresses.emplace_back(record, reply, now);
    }
  }
}

std::vector<HostSelectorEntry> PairServiceWithAddresses(std::vector<ServiceRecord>& services,
                                                        std::vector<AddressRecord>& addresses, ConstData suffix) {
  const auto byOwner = [](const AddressRecord& a, const AddressRecord& b) { return a.owner < b.owner; };
  // The binary searches below rely on this order; the stable sort keeps addresses of one owner in
  // reply order.
  std::stable_sort(addresses.begin(), addresses.end(), byOwner);
  std::vector<HostSelectorEntry> entries;
  // Both the number of unpaired services so far and the slot for the next one. With services A, B,
  // C and an address only for B, A stays in slot 0, C is copied to slot 1, and the erase at the
  // end cuts the vector to two.
  size_t unpaired = 0;
  for (size_t i = 0; i < services.size(); ++i) {
    const ServiceRecord& service = services[i];
    auto first = addresses.begin();
    auto stop = addresses.end();
    // Sorted by owner, the records owned by the target stand together.
    first = std::partition_point(first, stop, [&](const AddressRecord& a) { return a.owner < service.target; });
    stop = std::partition_point(first, stop, [&](const AddressRecord& a) { return !(service.target < a.owner); });
    if (first == stop) {
      if (unpaired != i) services[unpaired] = service;
      ++unpaired;
      continue;
    }
    std::string name = MakeString(service.target);
    // Only candidates whose address came with the reply can lose their name; looked-up ones keep
    // it.
    if (EndsWithSuffix(name, suffix)) name.clear();
    for (auto at = first; at != stop; ++at) entries.push_back(EntryFor(service, name, at->address, at->expiration));
  }
  services.erase(services.begin() + static_cast<std::ptrdiff_t>(unpaired), services.end());
  return entries;
}

void ResolveUnpairedTargets(const ServiceRecord& service, const std::vector<IPAddress>& addresses, Instant expiration,
                            std::vector<HostSelectorEntry>& entries) {
  const std::string name = MakeString(service.target);
  for (IPAddress address : addresses) entries.push_back(EntryFor(service, name, address, expiration));
}

std::vector<HostSelectorEntry> MakeHostListFromServiceReply(ConstData serviceName, ConstData suffix, ConstData reply,
                                                            Instant now, const Interruptor& interruptor) {
  std::vector<ServiceRecord> services;
  std::vector<AddressRecord> addresses;
  ParseServiceReply(serviceName, reply, now, services, addresses);
  std::vector<HostSelectorEntry> entries = PairServiceWithAddresses(services, addresses, suffix);
  // Runs from the last unpaired service to the first, so their candidates are appended in reverse
  // order of the services.
  for (size_t i = services.size(); i-- > 0;) {
    interruptor.Check();
    const std::string target = MakeString(services[i].target);
    // A NUL inside a label would cut the text the lookup sees to some other name.
    if (target.find('\0') != std::string::npos) continue;
    // The lifetime counts from a fresh clock reading, not from `now`, as earlier lookups may have
    // taken time. EntryFor still caps it at the service record's own expiration.
    ResolveUnpairedTargets(services[i], UnixPlatform::NameToIP4Addresses(target.c_str()),
                           Instant::Now() + cLookedUpAddressLifetime, entries);
  }
  return entries;
}
