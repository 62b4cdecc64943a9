/*
 * Checks reading of questions and records, and of the SRV and A data inside them. A message from
 * dnspython is decoded into text and compared with the text dnspython prints for the same bytes.
 * The other tests use short hex strings, cut or given too little room at chosen places, to pin
 * down which exception each layer throws. Names are read in their compressed form first and
 * resolved only when joined with the whole message.
 */
#include "Platform/Universe/DNS/DNSRecord.h"

#include <gtest/gtest.h>

#include <string>

#include "DNSTestSupport.h"
#include "Platform/Universe/DNS/DNSIP4AddressRecordData.h"
#include "Platform/Universe/DNS/DNSMessageHeader.h"
#include "Platform/Universe/DNS/DNSQuestion.h"
#include "Platform/Universe/DNS/DNSServiceRecordData.h"
#include "tests/TestSupport/HexText.h"
#include "tests/TestSupport/PeerProcess.h"

namespace {

using dns_test::Bytes;
using dns_test::FromHex;
using dns_test::Outcome;

std::string Dotted(IPAddress a) {
  return std::to_string(a.Octet(0)) + "." + std::to_string(a.Octet(1)) + "." + std::to_string(a.Octet(2)) + "." +
         std::to_string(a.Octet(3));
}

// Every question and record of a message, one line each, as the peer prints them too.
std::string Describe(const std::string& bytes) {
  // Kept whole next to the shrinking rest, since compression pointers count from the message's
  // first byte and may lead back before the current record.
  const ConstData message = Bytes(bytes);
  DNSMessageHeader header;
  ConstData rest = message >> header;
  std::string text;
  for (unsigned i = 0; i < header.qdCount; ++i) {
    DNSQuestion question;
    rest = rest >> question;
    text += "Q " + MakeString(DNSName(question.name, message)) + " " + std::to_string(question.type) + " " +
            std::to_string(question.dnsClass) + "\n";
  }
  // The three record sections follow one another in the same format, so one loop over the sum of
  // their counts reads them in the order the peer prints them.
  const unsigned records = header.anCount + header.nsCount + header.arCount;
  for (unsigned i = 0; i < records; ++i) {
    DNSRecord record;
    rest = rest >> record;
    text += "R " + MakeString(DNSName(record.name, message)) + " " + std::to_string(record.type) + " " +
            std::to_string(record.dnsClass) + " " + std::to_string(record.ttl);
    if (record.type == DNSRecord::cTypeSRV) {
      DNSServiceRecordData srv;
      // The fixed fields and the target must use up the record's data exactly; the same holds for
      // the address below.
      EXPECT_TRUE((record.data >> srv).IsEmpty());
      // The target is resolved against the message, not the record's data, so it may be written
      // out or end in a pointer.
      text += " " + std::to_string(srv.priority) + " " + std::to_string(srv.weight) + " " + std::to_string(srv.port) +
              " " + MakeString(DNSName(srv.target, message));
    } else if (record.type == DNSRecord::cTypeA) {
      DNSIP4AddressRecordData a;
      EXPECT_TRUE((record.data >> a).IsEmpty());
      text += " " + Dotted(a.address);
    } else {
      // Other types are shown as raw data in hex, matching the peer's to_wire().hex(); the TXT
      // record "x" gives 0178.
      text += " " + test_support::Hex(MakeString(record.data));
    }
    text += "\n";
  }
  // Bytes left over would mean that a count or a record's length was misread.
  EXPECT_TRUE(rest.IsEmpty());
  return text;
}

TEST(DNSRecord, ReadsAResponseDnspythonWritesWithCompression) {
  // The peer prints its message in hex, then every question and record as it reads them.
  const std::string script = R"(
import dns.message, dns.rrset, dns.rdatatype
q = dns.message.make_query('_relays._tcp.example.test.', 'SRV')
r = dns.message.make_response(q)
r.answer.append(dns.rrset.from_text('_relays._tcp.example.test.', 300, 'IN', 'SRV',
                                    '1 10 52311 relay1.example.test.', '2 0 8080 RELAY2.example.test.'))
r.authority.append(dns.rrset.from_text('example.test.', 7, 'IN', 'TXT', '"x"'))
r.additional.append(dns.rrset.from_text('relay1.example.test.', 60, 'IN', 'A', '198.18.3.1', '198.18.2.2'))
wire = r.to_wire()
print(wire.hex())
m = dns.message.from_wire(wire)
for rr in m.question:
    print('Q', rr.name.to_text(), int(rr.rdtype), int(rr.rdclass))
for section in (m.answer, m.authority, m.additional):
    for rrset in section:
        for rd in rrset:
            line = 'R %s %d %d %d' % (rrset.name.to_text(), rrset.rdtype, rrset.rdclass, rrset.ttl)
            if rrset.rdtype == dns.rdatatype.SRV:
                line += ' %d %d %d %s' % (rd.priority, rd.weight, rd.port, rd.target.to_text())
            elif rrset.rdtype == dns.rdatatype.A:
                line += ' ' + rd.address
            else:
                line += ' ' + rd.to_wire().hex()
            print(line)
)";
  const std::string output = peer_process::RunPython(script, "");
  const size_t newline = output.find('\n');
  // Without a first line there is no message to decode, and the substr calls below rely on the
  // newline's position.
  ASSERT_NE(newline, std::string::npos);
  const std::string wire = FromHex(output.substr(0, newline));
  // Compressed: far shorter than its names written out.
  EXPECT_LT(wire.size(), 150u);
  // What follows the hex line is the peer's own description, compared as one text, so order,
  // spacing and letter case all count.
  EXPECT_EQ(Describe(wire), output.substr(newline + 1));
}

TEST(DNSRecord, RefusesRecordsCutShort) {
  // The owner "a", type 1, class 1, TTL 5, RDLENGTH 4 and the address.
  const std::string whole = FromHex("0161 00 0001 0001 00000005 0004 c6120301");
  DNSRecord record;
  EXPECT_EQ(Outcome([&] { Bytes(whole) >> record; }), "done");
  EXPECT_EQ(record.Length(), whole.size());
  EXPECT_EQ(record.ttl, 5u);
  // The record is 3 + 10 + 4 = 17 bytes. Cuts at 0 to 2 break the owner's name, so the name's
  // exception comes through; from 3 to 16 the name is whole and the record itself is short.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const std::string part = whole.substr(0, cut);
    const std::string outcome = Outcome([&] { Bytes(part) >> record; });
    EXPECT_EQ(outcome, cut < 3 ? "BadDNSCompressedName" : "BadDNSRecord") << cut;
  }
  // An RDLENGTH beyond the bytes left.
  std::string longer = whole;
  // The low byte of RDLENGTH, after 3 bytes of name, 2 of type, 2 of class and 4 of TTL. It now
  // claims 5 bytes where 4 remain.
  longer[12] = 5;
  EXPECT_EQ(Outcome([&] { Bytes(longer) >> record; }), "BadDNSRecord");
}

TEST(DNSRecord, DataReadersNeedTheirFixedBytes) {
  DNSServiceRecordData srv;
  DNSIP4AddressRecordData a;
  DNSQuestion question;
  // Priority, weight and port take 6 bytes. Five are too few for them; six leave nothing for the
  // target, so the name reader throws; a seventh zero byte is the root as target.
  EXPECT_EQ(Outcome([&] { Bytes(FromHex("0001000200")) >> srv; }), "BadDNSServiceRecordData");
  EXPECT_EQ(Outcome([&] { Bytes(FromHex("000100020003")) >> srv; }), "BadDNSCompressedName");
  EXPECT_EQ(Outcome([&] { Bytes(FromHex("00010002000300")) >> srv; }), "done");
  EXPECT_EQ(srv.Length(), 7u);
  EXPECT_EQ(Outcome([&] { Bytes(FromHex("c61203")) >> a; }), "BadDNSIP4AddressRecordData");
  // The root's name and three of the four bytes of type and class.
  EXPECT_EQ(Outcome([&] { Bytes(FromHex("00 0001 00")) >> question; }), "BadDNSQuestion");
  EXPECT_EQ(Outcome([&] { Bytes(FromHex("00 0001 0001")) >> question; }), "done");
  EXPECT_EQ(question.Length(), 5u);
}

TEST(DNSRecord, DataWritersWriteTheirFieldsAndRefuseTooLittleRoom) {
  DNSServiceRecordData srv;
  srv.priority = 1;
  srv.weight = 2;
  srv.port = 52311;
  // A named string, because the compressed name read from it points into these bytes and is
  // written out further down.
  const std::string target = FromHex("c00c");
  Bytes(target) >> srv.target;
  unsigned char out[8];
  EXPECT_TRUE((Data(out, sizeof out) << srv).IsEmpty());
  // 52311 is 0xcc57. The target's pointer is copied as it stands, not followed, which makes 6 + 2
  // = 8 bytes.
  EXPECT_EQ(test_support::Hex(std::string(reinterpret_cast<const char*>(out), 8)), "00010002cc57c00c");
  EXPECT_EQ(Outcome([&] { Data(out, 7) << srv; }), "DNSServiceRecordDataTooLong");
  DNSIP4AddressRecordData a{IPAddress(198, 18, 3, 1)};
  EXPECT_TRUE((Data(out, 4) << a).IsEmpty());
  EXPECT_EQ(test_support::Hex(std::string(reinterpret_cast<const char*>(out), 4)), "c6120301");
  EXPECT_EQ(Outcome([&] { Data(out, 3) << a; }), "DNSIP4AddressRecordDataTooLong");
  // A name that is only a pointer still needs both of its bytes.
  EXPECT_EQ(Outcome([&] { Data(out, 1) << srv.target; }), "DNSCompressedNameTooLong");
}

}  // namespace
