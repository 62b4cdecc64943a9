/*
 * Builds a DNS response in place in the caller's buffer: an SRV record per URL, then A records for
 * the hosts that are dotted quads, and last the header, whose address count is known only then.
 * SRV targets and A record owners for an address are spelled by the same helper, which is what
 * lets a reader match them. `rest` runs ahead while the buffer's own cursor moves only at the very
 * end, so an exception on the way leaves the cursor where it was.
 */
#include "Platform/Universe/ServiceURLs/ServiceURL.h"

#include <algorithm>

#include "Platform/Universe/Basics/AsciiNumeral.h"
#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/DNS/DNSIP4AddressRecordData.h"
#include "Platform/Universe/DNS/DNSMessageHeader.h"
#include "Platform/Universe/DNS/DNSName.h"
#include "Platform/Universe/DNS/DNSNameCompressor.h"
#include "Platform/Universe/DNS/DNSNameWriters.h"
#include "Platform/Universe/DNS/DNSRecord.h"
#include "Platform/Universe/DNS/DNSServiceRecordData.h"
#include "Platform/Universe/IP/IPAddress.h"
#include "Platform/Universe/URLs/URLInfo.h"

namespace {

constexpr size_t cServiceNameArea = 256;  // bytes of work room for the service name
// The room an address label is built in: "255_255_255_255" and its length byte.
constexpr size_t cAddressLabelRoom = 16;
constexpr size_t cMaxRecordCount = 0xFFFF;  // what a header count holds
constexpr uint32_t cTimeToLive = 0;         // seconds: the records are made afresh each time
constexpr uint32_t cLargestPort = 0xFFFF;

// Four parts of decimal digits only, none empty, each at most 255.
bool IsDottedQuad(ConstData host, IPAddress& address) {
  uint32_t value = 0;
  const unsigned char* part = host.Start();
  for (int index = 0; index < 4; ++index) {
    const unsigned char* stop = part;
    while (stop != host.End() && *stop != '.') ++stop;
    // The first three parts must stop at a dot and the fourth at the end of the text: "1.2.3"
    // fails at its third part, "1.2.3.4.5" at its fourth.
    if ((index < 3) == (stop == host.End())) return false;
    const DecimalReading octet = ReadDecimalNumeral(ConstData(part, stop), DecimalPolicy::strict, 255);
    if (!octet.IsRead()) return false;
    value = (value << 8) | octet.magnitude;
    // Steps over the dot, but stays put at the end so the pointer never passes it.
    part = stop == host.End() ? stop : stop + 1;
  }
  address = IPAddress(value);
  return true;
}

// The label "a_b_c_d" of the address, then the suffix as an absolute name.
Data WriteAddressName(Data out, IPAddress address, ConstData suffix) {
  if (out.Length() < cAddressLabelRoom) throw DNSNameTooLong();
  ConstDataOfCapacity<cAddressLabelRoom - 1> label;
  for (unsigned i = 0; i < 4; ++i) {
    if (i != 0) label.Append(static_cast<unsigned char>('_'));
    label.Append(MakeAsciiDecimalNumeral(address.Octet(i), 1));
  }
  return WriteAbsoluteDNSName(WriteDNSNameComponent(out, label), suffix);
}

// A URL without an authority or a port takes the default. Port 65616 is refused; its low 16 bits
// alone would read 80.
IPPort PortOf(const URLInfo& info, IPPort defaultPort) {
  if (!info.HasAuthority() || !info.HasPort()) return defaultPort;
  const uint32_t port = info.Port();
  // Cut to 16 bits a larger number would name some other port.
  if (port > cLargestPort) throw InvalidPortNumber();
  return static_cast<IPPort>(port);
}

// A name written in a work area, as a DNSName over that area.
DNSName NameIn(const std::vector<unsigned char>& area, Data rest) {
  // `rest` is the unwritten tail of the area, so its start marks where the name ends.
  const ConstData written(area.data(), static_cast<size_t>(rest.Start() - area.data()));
  DNSCompressedName name;
  written >> name;
  return DNSName(name, written);
}

}  // namespace

Buffer& MakeDNSReplyFromServiceURLs(Buffer& out, ConstData serviceName, const std::vector<ServiceURL>& urls,
                                    IPPort defaultPort, ConstData suffix) {
  // Must come before `rest` is formed, which would otherwise begin beyond the buffer's end.
  if (out.Room() < DNSMessageHeader::cLength) throw DNSMessageHeaderTooLong();
  // Keeps the 16-bit casts of both counts exact, since there is at most one address per URL.
  if (urls.size() > cMaxRecordCount) throw DNSMessageHeaderTooLong();
  unsigned char* const message = out.Current();
  // Compression pointers are offsets from the start of the message, so the compressor is given
  // that start, not the first record.
  DNSNameCompressor compressor(message);
  Data rest(message + DNSMessageHeader::cLength, out.End());

  std::vector<unsigned char> serviceArea(cServiceNameArea);
  const DNSName owner =
      NameIn(serviceArea, WriteAbsoluteDNSName(Data(serviceArea.data(), serviceArea.size()), serviceName));

  std::vector<IPAddress> addresses;
  std::vector<unsigned char> data;
  for (const ServiceURL& url : urls) {
    const URLInfo info(url.url);
    const ConstData host = info.HasAuthority() ? info.Host() : ConstData();
    // Room for the fields and the longest target either form gives.
    data.assign(DNSServiceRecordData::cFixedLength + std::max(host.Length(), cAddressLabelRoom + suffix.Length()) + 2,
                0);
    WriteBigEndian16(&data[0], url.priority);
    WriteBigEndian16(&data[2], url.weight);
    WriteBigEndian16(&data[4], PortOf(info, defaultPort));
    // The room behind the fixed fields covers the text length plus 2. Dots turn into length bytes,
    // and the first label's length byte and the closing zero byte come on top: "a.example" has 9
    // characters and takes 11 bytes.
    Data target(data.data() + DNSServiceRecordData::cFixedLength, data.size() - DNSServiceRecordData::cFixedLength);
    IPAddress address;
    if (IsDottedQuad(host, address)) {
      target = WriteAddressName(target, address, suffix);
      addresses.push_back(address);
    } else {
      target = WriteAbsoluteDNSName(target, host);
    }
    // The area is sized generously, so only the part up to the unwritten tail becomes record data.
    const ConstData rdata(data.data(), static_cast<size_t>(target.Start() - data.data()));
    rest = WriteDNSRecord(rest, owner, DNSRecord::cTypeSRV, DNSRecord::cClassIN, cTimeToLive, rdata, compressor);
  }

  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  // One area serves all the address names, so each record is written before the next round
  // overwrites its name.
  std::vector<unsigned char> nameArea(cAddressLabelRoom + suffix.Length() + 2);
  for (IPAddress address : addresses) {
    const DNSName name = NameIn(nameArea, WriteAddressName(Data(nameArea.data(), nameArea.size()), address, suffix));
    unsigned char bytes[DNSIP4AddressRecordData::cLength];
    Data(bytes, sizeof bytes) << DNSIP4AddressRecordData{address};
    rest = WriteDNSRecord(rest, name, DNSRecord::cTypeA, DNSRecord::cClassIN, cTimeToLive,
                          ConstData(bytes, sizeof bytes), compressor);
  }

  DNSMessageHeader header;
  header.qr = true;
  header.anCount = static_cast<uint16_t>(urls.size());
  header.arCount = static_cast<uint16_t>(addresses.size());
  // Fills the bytes set aside at the front before the first record was written.
  Data(message, DNSMessageHeader::cLength) << header;
  out.Advance(static_cast<size_t>(rest.Start() - message));
  return out;
}
