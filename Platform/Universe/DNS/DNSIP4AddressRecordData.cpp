/*
 * Moves one address between a byte range and an IPAddress. Both operators check the length before
 * they touch anything, then return the remaining range for the next reader or writer.
 */
#include "Platform/Universe/DNS/DNSIP4AddressRecordData.h"

ConstData operator>>(ConstData in, DNSIP4AddressRecordData& data) {
  if (in.Length() < DNSIP4AddressRecordData::cLength) throw BadDNSIP4AddressRecordData();
  data.address = IPAddress::ReadFrom(in.Start());
  return ConstData(in.Start() + DNSIP4AddressRecordData::cLength, in.End());
}

Data operator<<(Data out, const DNSIP4AddressRecordData& data) {
  if (out.Length() < DNSIP4AddressRecordData::cLength) throw DNSIP4AddressRecordDataTooLong();
  data.address.WriteTo(out.Start());
  return Data(out.Start() + DNSIP4AddressRecordData::cLength, out.End());
}
