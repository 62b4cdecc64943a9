/*
 * Runs MakeHostListFromServiceReply on DNS replies and checks the host entries it returns, the
 * errors it throws and how often it asks its interruptor. Most replies come from dnspython
 * scripts, while RawReply packs by hand the names dnspython refuses. Read turns each returned
 * entry into a line of text with Describe, so that whole lists compare as strings. Targets with an
 * address record in the reply need no lookup; the others go to the system's lookup, so those tests
 * use localhost, which resolves, and names that cannot.
 */
#include "Platform/Universe/ServiceURLs/ServiceReply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Universe/DNS/DNSErrors.h"
#include "ServiceURLsTestSupport.h"
#include "tests/TestSupport/IPAddressText.h"

namespace {

using service_test::Bytes;
using service_test::CountingInterruptor;
using service_test::DnspythonMessage;
using service_test::NoInterruption;
using service_test::Stopped;
using service_test::StoppingInterruptor;

// A name no resolver is asked for: longer than a DNS name may be, so the system's
// lookup refuses it before any query.
// Its labels as Python bytes.
const char cUnresolvable[] = "[b'u' * 60, b'v' * 60, b'w' * 60, b'x' * 60, b'y' * 60, b'invalid']";

// A response of SRV records owned by "relays", whose targets are given as Python lists of
// labels, built byte by byte: dnspython refuses to write such names.
std::string RawReply(const std::vector<std::string>& targets) {
  // A name on the wire is a length byte before each label and a zero byte at the end. No limit on
  // length or content is enforced here, which is what lets the bad names through.
  std::string script =
      "import struct\n"
      "def name(labels): return b''.join(bytes([len(l)]) + l for l in labels) + b'\\0'\n"
      "records = b''\n";
  // Each record has priority 1, weight 0 and port 80, then the target. The fields before the data
  // are type 33 (SRV), class 1 (IN), a TTL of 0 and the data length.
  for (const std::string& target : targets)
    script += "rdata = struct.pack('!HHH', 1, 0, 80) + name(" + target +
              ")\n"
              "records += name([b'relays']) + struct.pack('!HHIH', 33, 1, 0, len(rdata)) + rdata\n";
  // The header holds six 16-bit fields: id 0, flags with just the response bit 0x8000 set, no
  // question, the number of answers, and two empty sections.
  script += "print((struct.pack('!6H', 0, 0x8000, 0, " + std::to_string(targets.size()) + ", 0, 0) + records).hex())\n";
  const std::string hex = peer_process::RunPython(script, "");
  // print ends its output with a line feed, which has to go before the hex is decoded.
  return service_test::FromHex(hex.substr(0, hex.find('\n')));
}

// The expiration is shown in seconds after now, so now must be the same instant that was given to
// the function, or the text will not match the TTLs.
std::string Describe(const HostSelectorEntry& entry, Instant now) {
  return "[" + entry.name + "] " + DottedText(entry.address) + ":" + std::to_string(entry.port) + " p" +
         std::to_string(entry.priority) + " w" + std::to_string(entry.weight) + " +" +
         std::to_string((entry.expiration - now) / TimeInterval::Second()) + "s";
}

std::vector<std::string> Read(const std::string& reply, const char* service, const char* suffix, Instant now,
                              const Interruptor& interruptor = NoInterruption()) {
  std::vector<std::string> lines;
  for (const HostSelectorEntry& entry : MakeHostListFromServiceReply(service, suffix, Bytes(reply), now, interruptor))
    lines.push_back(Describe(entry, now));
  return lines;
}

TEST(MakeHostListFromServiceReply, PairsTargetsWithTheirAddressRecordsInEverySection) {
  // One rdata a set, so that dnspython writes them in this order.
  const std::string reply = DnspythonMessage(R"(
q = dns.message.make_query('_relays._tcp.example.test.', 'SRV')
r = dns.message.make_response(q)
r.answer.append(dns.rrset.from_text('_relays._tcp.example.test.', 300, 'IN', 'SRV', '1 10 52311 relay1.example.test.'))
r.answer.append(dns.rrset.from_text('_relays._tcp.example.test.', 300, 'IN', 'SRV', '2 20 8080 Relay2.Other.Zone.'))
r.answer.append(dns.rrset.from_text('_other._tcp.example.test.', 300, 'IN', 'SRV', '0 0 1 relay1.example.test.'))
srv = bytes([0, 0, 0, 0, 0, 2]) + dns.name.from_text('relay1.example.test.').to_wire()
r.answer.append(dns.rrset.from_text('_relays._tcp.example.test.', 300, 'CLASS9', 'SRV', '\# %d %s' % (len(srv), srv.hex())))
r.authority.append(dns.rrset.from_text('relay2.other.zone.', 30, 'IN', 'A', '198.18.2.2'))
r.additional.append(dns.rrset.from_text('relay1.example.test.', 60, 'IN', 'A', '198.18.3.1'))
r.additional.append(dns.rrset.from_text('relay1.example.test.', 90, 'IN', 'A', '198.18.3.7'))
r.additional.append(dns.rrset.from_text('relay1.example.test.', 60, 'IN', 'TXT', '"not an address"'))
r.additional.append(dns.rrset.from_text('relay1.example.test.', 60, 'CLASS9', 'A', '\# 4 c6120308'))
)");
  // No target here needs a lookup, so every expiration is counted from this fixed instant and the
  // expected text is exact. For relay1 the SRV record lasts 300 seconds and its addresses 60 and
  // 90, which gives +60s and +90s. The records with another owner, of class 9 or of type TXT must
  // add no entry.
  const Instant now = Instant(1700000000LL * 1000000);
  std::vector<std::string> entries = Read(reply, "_relays._tcp.example.test", "example.test", now);
  // The name of a target in the suffix is left empty; the earlier expiration holds.
  const std::vector<std::string> expected = {
      "[] 198.18.3.1:52311 p1 w10 +60s",
      "[] 198.18.3.7:52311 p1 w10 +90s",
      "[Relay2.Other.Zone.] 198.18.2.2:8080 p2 w20 +30s",
  };
  EXPECT_EQ(entries, expected);
  // Names compare without regard to case or the final dot.
  EXPECT_EQ(Read(reply, "_RELAYS._tcp.example.test.", "example.test.", now), expected);
  // With an empty suffix no name is left out, so relay1 shows up in full with its final dot.
  EXPECT_EQ(Read(reply, "_relays._tcp.example.test", "", now)[0],
            "[relay1.example.test.] 198.18.3.1:52311 p1 w10 +60s");
}

TEST(MakeHostListFromServiceReply, LooksUpTargetsWithoutAddressRecordsOnly) {
  const std::string reply = DnspythonMessage(R"(
r = dns.message.Message(id=7)
r.flags = dns.flags.QR | dns.flags.AA
r.answer.append(dns.rrset.from_text('relays.', 100, 'IN', 'SRV', '1 0 80 localhost.'))
r.answer.append(dns.rrset.from_text('relays.', 100, 'IN', 'SRV', '2 0 81 localhost.'))
)");
  const Instant now = Instant::Now();
  CountingInterruptor counting;
  const std::vector<HostSelectorEntry> entries =
      MakeHostListFromServiceReply("relays", "", Bytes(reply), now, counting);
  // One check for each unpaired record, even though both name the same host.
  EXPECT_EQ(counting.checks, 2);
  ASSERT_EQ(entries.size(), 2u);
  // From the last unpaired record to the first.
  EXPECT_EQ(Describe(entries[0], now), "[localhost.] 127.0.0.1:81 p2 w0 +100s");
  // The TTL of 100 seconds is below the one-hour limit for looked-up addresses, so it decides the
  // expiration, counted from the now passed in.
  EXPECT_EQ(Describe(entries[1], now), "[localhost.] 127.0.0.1:80 p1 w0 +100s");

  // Paired, localhost is never looked up, so only the reply's address comes back.
  const std::string paired = DnspythonMessage(R"(
r = dns.message.Message()
r.flags = dns.flags.QR
r.answer.append(dns.rrset.from_text('relays.', 7200, 'IN', 'SRV', '1 0 80 localhost.'))
r.additional.append(dns.rrset.from_text('localhost.', 7200, 'IN', 'A', '198.18.3.9'))
)");
  CountingInterruptor none;
  EXPECT_EQ(Read(paired, "relays", "", now, none),
            (std::vector<std::string>{"[localhost.] 198.18.3.9:80 p1 w0 +7200s"}));
  EXPECT_EQ(none.checks, 0);

  // A looked-up address expires an hour after the lookup at the latest.
  const std::string lasting = DnspythonMessage(R"(
r = dns.message.Message()
r.flags = dns.flags.QR
r.answer.append(dns.rrset.from_text('relays.', 86400, 'IN', 'SRV', '1 0 80 localhost.'))
)");
  const std::vector<HostSelectorEntry> looked =
      MakeHostListFromServiceReply("relays", "", Bytes(lasting), now, NoInterruption());
  ASSERT_EQ(looked.size(), 1u);
  // The lookup runs after now was taken, so its hour ends at or a little after now plus one hour,
  // and no exact value can be expected. Staying below a day shows that the TTL of 86400 seconds
  // was not used.
  EXPECT_GE(looked[0].expiration, now + TimeInterval::Hour());
  EXPECT_LT(looked[0].expiration, now + TimeInterval::Day());
}

// The first target takes 5 * 61 + 8 + 1 = 314 bytes on the wire, above the 255 a DNS name may
// have.
TEST(MakeHostListFromServiceReply, GivesNothingForTargetsThatDoNotResolve) {
  // Cut at its NUL, the second target's text would name localhost.
  const std::string reply = RawReply({cUnresolvable, "[b'localhost\\0x']"});
  CountingInterruptor counting;
  EXPECT_TRUE(Read(reply, "relays", "", Instant::Now(), counting).empty());
  // Both targets were tried: a lookup that fails adds no entry, but it neither throws nor keeps
  // the other record from its turn.
  EXPECT_EQ(counting.checks, 2);
}

TEST(MakeHostListFromServiceReply, AnInterruptorStopsItBeforeAnyLookup) {
  const std::string reply = RawReply({cUnresolvable});
  // The interruptor's own exception must come out unchanged. The target could not resolve anyway,
  // so an empty list here would mean that the interruptor was not heeded.
  EXPECT_THROW(MakeHostListFromServiceReply("relays", "", Bytes(reply), Instant::Now(), StoppingInterruptor()),
               Stopped);
  // Without unpaired targets it is never asked.
  const std::string paired = DnspythonMessage(R"(
r = dns.message.Message()
r.flags = dns.flags.QR
r.answer.append(dns.rrset.from_text('relays.', 0, 'IN', 'SRV', '1 0 80 a.'))
r.answer.append(dns.rrset.from_text('a.', 0, 'IN', 'A', '198.18.3.1'))
)");
  // Both TTLs are 0, so the entry expires at now itself; it is still returned, not filtered out.
  EXPECT_EQ(Read(paired, "relays", "", Instant::Now(), StoppingInterruptor()).size(), 1u);
}

// The record is owned by the root name. As a final dot does not count when names are compared, an
// empty service name could match it, so the empty name needs a rule of its own; "." does find the
// record.
TEST(MakeHostListFromServiceReply, UsesNoServiceRecordForAnEmptyServiceName) {
  const std::string reply = DnspythonMessage(R"(
r = dns.message.Message()
r.flags = dns.flags.QR
r.answer.append(dns.rrset.from_text('.', 0, 'IN', 'SRV', '1 0 80 a.'))
r.answer.append(dns.rrset.from_text('a.', 0, 'IN', 'A', '198.18.3.1'))
)");
  EXPECT_TRUE(Read(reply, "", "", Instant::Now()).empty());
  EXPECT_EQ(Read(reply, ".", "", Instant::Now()).size(), 1u);
}

// Each reply carries a matching SRV record with its address, which would give one entry if the
// header were not looked at. The build line runs last in the script and changes just the flags or
// the response code.
TEST(MakeHostListFromServiceReply, RefusesRepliesThatAreNoCompleteSuccessfulResponse) {
  struct Case {
    const char* name;
    const char* build;
  } cases[] = {
      {"truncated", "r.flags |= dns.flags.TC"},
      {"name error", "r.set_rcode(dns.rcode.NXDOMAIN)"},
      {"server failure", "r.set_rcode(dns.rcode.SERVFAIL)"},
      {"a query", "r.flags &= ~dns.flags.QR"},
  };
  for (const Case& c : cases) {
    const std::string reply = DnspythonMessage(
        "q = dns.message.make_query('relays.', 'SRV')\n"
        "r = dns.message.make_response(q)\n"
        "r.answer.append(dns.rrset.from_text('relays.', 0, 'IN', 'SRV', '1 0 80 a.'))\n"
        "r.answer.append(dns.rrset.from_text('a.', 0, 'IN', 'A', '198.18.3.1'))\n" +
        std::string(c.build));
    EXPECT_THROW(Read(reply, "relays", "", Instant::Now()), BadDNSReply) << c.name;
  }
}

TEST(MakeHostListFromServiceReply, PassesOnTheCodecsErrorsForMalformedReplies) {
  const std::string reply = DnspythonMessage(R"(
r = dns.message.Message()
r.flags = dns.flags.QR
r.answer.append(dns.rrset.from_text('relays.', 0, 'IN', 'SRV', '1 0 80 a.'))
r.answer.append(dns.rrset.from_text('a.', 0, 'IN', 'A', '198.18.3.1'))
)");
  // A DNS header has 12 bytes, so 11 are one too few. Without its last byte the reply ends inside
  // the address of the A record, which is an error of the record instead.
  EXPECT_THROW(Read(reply.substr(0, 11), "relays", "", Instant::Now()), BadDNSMessageHeader);
  EXPECT_THROW(Read(reply.substr(0, reply.size() - 1), "relays", "", Instant::Now()), BadDNSRecord);
  // An SRV record whose data hold no target.
  std::string shortData = reply;
  // Type 33 and class 1 mark the place just after the owner name of the SRV record. The length 4
  // must be given, because the pattern begins with a NUL.
  const size_t srv = reply.find(std::string("\x00\x21\x00\x01", 4));
  ASSERT_NE(srv, std::string::npos);
  // From the type, 2 bytes of type, 2 of class and 4 of TTL lead to the data length at offset 8.
  // Set to 5, it does not even cover the 6 bytes of priority, weight and port.
  shortData[srv + 8] = 0;
  shortData[srv + 9] = 5;
  EXPECT_THROW(Read(shortData, "relays", "", Instant::Now()), BadDNSServiceRecordData);
}

}  // namespace
