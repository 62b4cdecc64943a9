#include "Platform/Universe/DNS/DNSNameCompressor.h"

#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/DNS/DNSNameWriters.h"

Data DNSNameCompressor::Compress(Data out, const DNSName& name, int depth) {
  if (name.IsRoot()) return WriteDNSRootName(out);
  // Out of depth with labels still to write: more labels than the depth allows.
  if (depth <= 0) throw BadDNSName();
  const auto earlier = written.find(name);
  if (earlier != written.end()) return WriteCompressionPointer(out, *earlier);

  unsigned char* const label = out.Start();
  Data rest = Compress(WriteDNSNameComponent(out, name.HeadComponent()), name.TailComponents(), depth - 1);
  // Only what a 14-bit pointer reaches can be pointed at later.
  if (static_cast<size_t>(label - start) < DNSCompressedName::cPointerReach) {
    const ConstData writtenSoFar(start, rest.Start());
    written.insert(DNSName(DNSCompressedName(ConstData(label, rest.Start())), writtenSoFar));
  }
  return rest;
}

Data DNSNameCompressor::WriteCompressionPointer(Data out, const DNSName& earlier) {
  if (out.Length() < DNSCompressedName::cPointerLength) throw DNSNameTooLong();
  // A name that is not in this message, or beyond a pointer's reach, cannot be pointed at.
  if (earlier.Position() == nullptr || earlier.Position() < start ||
      static_cast<size_t>(earlier.Position() - start) >= DNSCompressedName::cPointerReach)
    throw BadDNSName();
  const size_t offset = static_cast<size_t>(earlier.Position() - start);
  WriteBigEndian16(out.Start(), static_cast<uint16_t>((DNSCompressedName::cPointerMark << 8) | offset));
  return Data(out.Start() + DNSCompressedName::cPointerLength, out.End());
}
