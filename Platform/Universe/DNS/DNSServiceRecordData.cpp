/*
 * Converts between SRV data and its wire form, three big-endian 16-bit fields followed by the
 * target name.
 */
#include "Platform/Universe/DNS/DNSServiceRecordData.h"

#include "Platform/Universe/Basics/ByteOrder.h"

ConstData operator>>(ConstData in, DNSServiceRecordData& data) {
  if (in.Length() < DNSServiceRecordData::cFixedLength) throw BadDNSServiceRecordData();
  const unsigned char* p = in.Start();
  DNSCompressedName target;
  // The target is parsed before anything is stored, so a throw here leaves data unchanged.
  const ConstData rest = ConstData(p + DNSServiceRecordData::cFixedLength, in.End()) >> target;
  data.priority = ReadBigEndian16(p);
  data.weight = ReadBigEndian16(p + 2);
  data.port = ReadBigEndian16(p + 4);
  data.target = target;
  return rest;
}

Data operator<<(Data out, const DNSServiceRecordData& data) {
  if (out.Length() < data.Length()) throw DNSServiceRecordDataTooLong();
  unsigned char* p = out.Start();
  WriteBigEndian16(p, data.priority);
  WriteBigEndian16(p + 2, data.weight);
  WriteBigEndian16(p + 4, data.port);
  // The cast appends the target as raw bytes, so a pointer in it keeps its offset.
  return Data(p + DNSServiceRecordData::cFixedLength, out.End()) << static_cast<const ConstData&>(data.target);
}
