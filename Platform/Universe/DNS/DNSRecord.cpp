/*
 * Reads and writes one resource record: a name, ten fixed bytes, then the data. Parsing refers to
 * the data in place, while writing copies it behind the compressed name.
 */
#include "Platform/Universe/DNS/DNSRecord.h"

#include "Platform/Universe/Basics/ByteOrder.h"

ConstData operator>>(ConstData in, DNSRecord& record) {
  DNSCompressedName name;
  const ConstData rest = in >> name;
  if (rest.Length() < DNSRecord::cFixedLength) throw BadDNSRecord();
  const unsigned char* p = rest.Start();
  const size_t dataLength = ReadBigEndian16(p + 8);
  // The subtraction cannot wrap because the length was checked above; with 14 bytes after the
  // name, at most 4 may be data.
  if (dataLength > rest.Length() - DNSRecord::cFixedLength) throw BadDNSRecord();
  record.name = name;
  record.type = ReadBigEndian16(p);
  record.dnsClass = ReadBigEndian16(p + 2);
  record.ttl = ReadBigEndian32(p + 4);
  record.data = ConstData(p + DNSRecord::cFixedLength, dataLength);
  return ConstData(record.data.End(), rest.End());
}

Data WriteDNSRecord(Data out, const DNSName& name, uint16_t type, uint16_t dnsClass, uint32_t ttl, ConstData data,
                    DNSNameCompressor& compressor) {
  Data rest = compressor.Compress(out, name, DNSNameCompressor::cDepth);
  // The data limit keeps the cast to 16 bits below exact.
  if (data.Length() > DNSRecord::cMaxDataLength || rest.Length() < data.Length() + DNSRecord::cFixedLength)
    throw DNSRecordTooLong();
  unsigned char* p = rest.Start();
  WriteBigEndian16(p, type);
  WriteBigEndian16(p + 2, dnsClass);
  WriteBigEndian32(p + 4, ttl);
  WriteBigEndian16(p + 8, static_cast<uint16_t>(data.Length()));
  return Data(p + DNSRecord::cFixedLength, rest.End()) << data;
}
