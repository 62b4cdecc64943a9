// Fuzzes the reader of DNS service replies (relay lists come from outside) and, over the
// same bytes, the DNS codec's names. Its interruptor throws, so no target is ever looked
// up. It checks that:
// - a reply gives candidates, or throws BadDNSReply, a codec error or the interruptor's
//   exception, and nothing else;
// - every candidate has the port, priority and weight of an SRV record of the service
//   and the address of an A record of the reply, and expires no later than both;
// - every name the message holds that can be read is written again through a name
//   compressor into a name equal to it (ignoring case), once as labels and once more as
//   a pointer, and reads back as the same text ignoring case;
// - every walk over a name ends, pointer loops included.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/DNS/DNSIP4AddressRecordData.h"
#include "Platform/Universe/DNS/DNSMessageHeader.h"
#include "Platform/Universe/DNS/DNSNameCompressor.h"
#include "Platform/Universe/DNS/DNSQuestion.h"
#include "Platform/Universe/DNS/DNSRecord.h"
#include "Platform/Universe/DNS/DNSServiceRecordData.h"
#include "Platform/Universe/ServiceURLs/ServiceReply.h"

namespace {

constexpr char cServiceName[] = "_relays._tcp.example.test";
constexpr char cSuffix[] = "example.test";
constexpr size_t cMaxNameWritten = 2 * 256 * 64;  // bytes: labels of the deepest name, twice
const Instant cNow(1700000000LL * 1000000);

void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  __builtin_trap();
}

struct Stopped {};

class StoppingInterruptor : public Interruptor {
public:
  void Check() const override { throw Stopped(); }
};

// The SRV and A records of the message as an independent reading sees them.
struct Records {
  std::vector<DNSServiceRecordData> services;
  std::vector<uint32_t> serviceTtls;
  std::vector<IPAddress> addresses;
  std::vector<uint32_t> addressTtls;
};

void CheckNameRoundTrip(const DNSName& name) {
  std::string text;
  try {
    text = MakeString(name);
  } catch (const BadDNSName&) {
    return;  // a pointer loop or a pointer that leads nowhere, found on the way
  }
  std::vector<unsigned char> out(cMaxNameWritten);
  DNSNameCompressor compressor(out.data());
  const Data first = compressor.Compress(Data(out.data(), out.size()), name, DNSNameCompressor::cDepth);
  const Data second = compressor.Compress(first, name, DNSNameCompressor::cDepth);
  const size_t secondLength = static_cast<size_t>(second.Start() - first.Start());
  Check(name.IsRoot() ? secondLength == 1 : secondLength == 2);
  const ConstData message(out.data(), static_cast<size_t>(second.Start() - out.data()));
  for (const unsigned char* at : {out.data(), first.Start()}) {
    DNSCompressedName compressed;
    ConstData(at, message.End()) >> compressed;
    const DNSName back(compressed, message);
    Check(!(back < name) && !(name < back));
    const std::string backText = MakeString(back);
    Check(Ascii::EqualIgnoringCase(ConstData(backText.data(), backText.size()), ConstData(text.data(), text.size())));
    Check(back == ConstData(text.data(), text.size()));
  }
}

// The round trip of a name the reader itself need not read, so one that cannot be read
// is passed over.
void CheckNameIfReadable(const DNSCompressedName& name, ConstData message) {
  try {
    CheckNameRoundTrip(DNSName(name, message));
  } catch (const BadDNSName&) {
  }
}

// Reads what the reply reader reads, checking every name on the way; stops where the
// reader would fail.
Records ReadIndependently(ConstData message) {
  Records records;
  try {
    DNSMessageHeader header;
    ConstData rest = message >> header;
    for (unsigned i = 0; i < header.qdCount; ++i) {
      DNSQuestion question;
      rest = rest >> question;
      CheckNameIfReadable(question.name, message);
    }
    const unsigned count = unsigned(header.anCount) + header.nsCount + header.arCount;
    for (unsigned i = 0; i < count; ++i) {
      DNSRecord record;
      rest = rest >> record;
      if (record.dnsClass == DNSRecord::cClassIN && record.type == DNSRecord::cTypeSRV) {
        // Only the service's own records are read further.
        const DNSName owner(record.name, message);
        if (!(owner == ConstData(cServiceName))) {
          CheckNameRoundTrip(owner);
          continue;
        }
        CheckNameRoundTrip(owner);
        DNSServiceRecordData data;
        record.data >> data;
        CheckNameRoundTrip(DNSName(data.target, message));
        records.services.push_back(data);
        records.serviceTtls.push_back(record.ttl);
      } else if (record.dnsClass == DNSRecord::cClassIN && record.type == DNSRecord::cTypeA) {
        const DNSName owner(record.name, message);
        CheckNameRoundTrip(owner);
        DNSIP4AddressRecordData data;
        record.data >> data;
        records.addresses.push_back(data.address);
        records.addressTtls.push_back(record.ttl);
      } else {
        CheckNameIfReadable(record.name, message);
      }
    }
  } catch (const BadDNSMessageHeader&) {
  } catch (const BadDNSCompressedName&) {
  } catch (const BadDNSName&) {
  } catch (const BadDNSQuestion&) {
  } catch (const BadDNSRecord&) {
  } catch (const BadDNSServiceRecordData&) {
  } catch (const BadDNSIP4AddressRecordData&) {
  }
  return records;
}

void CheckEntry(const HostSelectorEntry& entry, const Records& records) {
  bool service = false;
  for (size_t i = 0; i < records.services.size() && !service; ++i) {
    const DNSServiceRecordData& data = records.services[i];
    service = data.port == entry.port && data.priority == entry.priority && data.weight == entry.weight &&
              entry.expiration <= cNow + TimeInterval::Second() * records.serviceTtls[i];
  }
  Check(service);
  bool address = false;
  for (size_t i = 0; i < records.addresses.size() && !address; ++i)
    address = records.addresses[i] == entry.address &&
              entry.expiration <= cNow + TimeInterval::Second() * records.addressTtls[i];
  Check(address);
  Check(entry.minimumDistance == 0 && entry.maximumDistance == HostSelectorEntry::cUnknownDistance);
  Check(entry.groupSize == 0 && entry.groupWeight == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ConstData reply(data, size);
  const Records records = ReadIndependently(reply);
  try {
    const std::vector<HostSelectorEntry> entries =
        MakeHostListFromServiceReply(cServiceName, cSuffix, reply, cNow, StoppingInterruptor());
    for (const HostSelectorEntry& entry : entries) CheckEntry(entry, records);
  } catch (const Stopped&) {
  } catch (const BadDNSReply&) {
  } catch (const BadDNSMessageHeader&) {
  } catch (const BadDNSCompressedName&) {
  } catch (const BadDNSName&) {
  } catch (const BadDNSQuestion&) {
  } catch (const BadDNSRecord&) {
  } catch (const BadDNSServiceRecordData&) {
  } catch (const BadDNSIP4AddressRecordData&) {
  }
  return 0;
}
