// DNSNameCompressor: writes names into one message with RFC 1035 compression. It keeps
// every name it has written out as labels, with where it begins in the output, so a
// later name is written as its longest new prefix followed by a pointer to the longest
// suffix already there. It borrows the message being written, which must stay in place
// while the compressor is used.
#pragma once

#include <set>

#include "Data.h"
#include "Platform/Universe/DNS/DNSName.h"

class DNSNameCompressor {
public:
  // The depth the writers compress with: at most that many labels.
  static constexpr int cDepth = DNSName::cMaxLabels;

  // `start` is the first byte of the message, where pointer offsets count from.
  explicit DNSNameCompressor(const unsigned char* start) : start(start) {}

  // The name, written as labels up to the first suffix already written (case does not
  // matter), then a pointer to that; or as labels and the root. A name of more labels
  // than `depth` throws BadDNSName.
  Data Compress(Data out, const DNSName& name, int depth);
  // Two bytes pointing at a name written earlier; DNSNameTooLong without room.
  Data WriteCompressionPointer(Data out, const DNSName& earlier);

private:
  const unsigned char* start;
  std::set<DNSName> written;
};
