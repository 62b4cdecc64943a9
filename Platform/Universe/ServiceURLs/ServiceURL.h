// ServiceURL: one configured relay URL with the SRV priority and weight written for it,
// and the writer of the synthetic DNS reply that describes such relays. The URL text is
// borrowed.
#pragma once

#include <cstdint>
#include <vector>

#include "ConstData.h"
#include "Platform/Universe/Basics/Buffer.h"

// A port number.
using IPPort = uint16_t;

struct ServiceURL {
  ConstData url;
  uint16_t priority = 0;
  uint16_t weight = 0;
};

// Writes at the buffer's cursor one DNS response (ID 0, no questions) and moves the
// cursor past it: per URL, in order, an SRV record (TTL 0) owned by the service name,
// with the URL's port or else the default port; then, per distinct dotted-quad host in
// address order, an A record (TTL 0). A dotted-quad host's target is the label
// "a_b_c_d" followed by the suffix; any other host is its own target. Names are
// compressed. Too little room throws one of the DNS writers' ...TooLong exceptions, all
// of them DataOverflow; a port that is not a number below 65536 throws
// InvalidPortNumber.
Buffer& MakeDNSReplyFromServiceURLs(Buffer& out, ConstData serviceName, const std::vector<ServiceURL>& urls,
                                    IPPort defaultPort, ConstData suffix);
