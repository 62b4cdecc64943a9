// The Internet checksum of RFC 1071, shared by the IPv4 header and ICMP messages.
#pragma once

#include <cstdint>

#include "ConstData.h"

// The one's complement of the one's-complement sum of the bytes as big-endian 16-bit
// words, an odd last byte counting as a high byte. Bytes that carry a correct checksum
// give 0.
uint16_t IP4Checksum(ConstData bytes);
