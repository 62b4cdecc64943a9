// The reader of DNS service replies: SRV records of one service name and A records,
// made into the relay candidates HostSelector chooses from. Targets the reply gives no
// address for are looked up with the system's host-name lookup.
#pragma once

#include <vector>

#include "ConstData.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/HostSelector/HostSelectorEntry.h"
#include "Platform/Universe/ServiceURLs/Interruptor.h"
#include "Platform/Universe/ServiceURLs/ServiceRecord.h"
#include "Platform/Universe/Time/Instant.h"

// The reply is not a successful, complete response (QR 0, RCODE not 0, or TC 1).
VYR_EXCEPTION_CLASS(BadDNSReply);

// The time a looked-up address is trusted for.
constexpr TimeInterval cLookedUpAddressLifetime = TimeInterval::Hour();

// One candidate per address of each SRV record of the service: first the addresses the
// reply pairs with a target, then those the system's lookup finds for the others (each
// lookup after an interruptor check). A target ending in the suffix gets an empty name
// when the reply gave its address. Codec errors on a malformed reply pass on, as does
// the interruptor's exception.
std::vector<HostSelectorEntry> MakeHostListFromServiceReply(ConstData serviceName, ConstData suffix, ConstData reply,
                                                            Instant now, const Interruptor& interruptor);

// The inner steps.

// Reads the header (BadDNSReply unless a successful, untruncated response), skips the
// questions and takes, from every section alike and of class IN only, the SRV records
// owned by the service name (none when it is empty) and every A record.
void ParseServiceReply(ConstData serviceName, ConstData reply, Instant now, std::vector<ServiceRecord>& services,
                       std::vector<AddressRecord>& addresses);
// One candidate per service record and A record of its target; the service records
// left in `services` are those without any, in their order.
std::vector<HostSelectorEntry> PairServiceWithAddresses(std::vector<ServiceRecord>& services,
                                                        std::vector<AddressRecord>& addresses, ConstData suffix);
// One candidate per address found for the service's target, appended to `entries`.
void ResolveUnpairedTargets(const ServiceRecord& service, const std::vector<IPAddress>& addresses, Instant expiration,
                            std::vector<HostSelectorEntry>& entries);
