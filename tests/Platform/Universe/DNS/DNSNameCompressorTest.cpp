/*
 * Checks how names are put on the wire, first label by label, then compressed, then inside whole
 * questions and records. Each writer takes the free room and returns what is left of it, so calls
 * are chained by passing the returned rest on. A compressor is built on the message's first byte
 * and remembers the names it has written, because a pointer is an offset from that byte. One test
 * hands a finished message to dnspython as an independent reader.
 */
#include "Platform/Universe/DNS/DNSNameCompressor.h"

#include <gtest/gtest.h>

#include <string>

#include "DNSTestSupport.h"
#include "Platform/Universe/DNS/DNSMessageHeader.h"
#include "Platform/Universe/DNS/DNSNameWriters.h"
#include "Platform/Universe/DNS/DNSQuestion.h"
#include "Platform/Universe/DNS/DNSRecord.h"
#include "tests/TestSupport/HexText.h"
#include "tests/TestSupport/PeerProcess.h"

namespace {

using dns_test::Outcome;
using dns_test::WrittenName;
using test_support::Hex;

// The bytes between start and the beginning of the remaining room; both must lie in the same
// buffer, with start not after rest.
std::string Written(const unsigned char* start, Data rest) {
  return std::string(reinterpret_cast<const char*>(start), static_cast<size_t>(rest.Start() - start));
}

// The name's wire form in hex. The room is exactly the buffer's size, so a small value provokes
// the too-long exception.
std::string WriteAbsolute(const std::string& text, size_t room = 300) {
  std::vector<unsigned char> out(room);
  const Data rest = WriteAbsoluteDNSName(Data(out.data(), out.size()), ConstData(text.data(), text.size()));
  return Hex(Written(out.data(), rest));
}

TEST(DNSNameWriters, WriteDottedTextsAsLabels) {
  EXPECT_EQ(WriteAbsolute(""), "00");
  EXPECT_EQ(WriteAbsolute("."), "00");
  EXPECT_EQ(WriteAbsolute("a.bc"),
            "01610262"
            "6300");
  EXPECT_EQ(WriteAbsolute("a.bc."), "016102626300");
  // A single final dot is allowed, but each of these texts has an empty label elsewhere, which on
  // the wire would look like the root's zero byte.
  for (const char* bad : {".a", "a..b", "a.b..", ".."})
    EXPECT_EQ(Outcome([&] { WriteAbsolute(bad); }), "BadDNSName") << bad;
  // "a.bc" takes 2 + 3 + 1 = 6 bytes with the root's zero, so 5 is one short and 6 fits exactly.
  // Even the empty name needs one byte.
  EXPECT_EQ(Outcome([&] { WriteAbsolute("a.bc", 5); }), "DNSNameTooLong");
  EXPECT_EQ(Outcome([&] { WriteAbsolute("a.bc", 6); }), "done");
  EXPECT_EQ(Outcome([&] { WriteAbsolute("", 0); }), "DNSNameTooLong");
}

TEST(DNSNameWriters, TakeLabelsOfUpTo63Bytes) {
  const std::string longest(63, 'x');
  EXPECT_EQ(WriteAbsolute(longest).substr(0, 4), "3f78");
  // Two hex digits for each byte: the length byte, 63 characters and the root's zero.
  EXPECT_EQ(WriteAbsolute(longest).size(), 2 * (63 + 2));
  EXPECT_EQ(Outcome([&] { WriteAbsolute(longest + "x"); }), "BadDNSName");
  unsigned char out[70] = {};
  const ConstData label(longest.data(), longest.size());
  // A component is written without the root's zero, so 64 bytes are enough here: the length byte
  // and 63 characters.
  EXPECT_EQ(Outcome([&] { WriteDNSNameComponent(Data(out, 64), label); }), "done");
  EXPECT_EQ(Outcome([&] { WriteDNSNameComponent(Data(out, 63), label); }), "DNSNameTooLong");
  EXPECT_EQ(Outcome([&] { WriteDNSNameComponent(Data(out, sizeof out), ConstData()); }), "BadDNSName");
}

TEST(DNSNameCompressor, PointsAtTheLongestSuffixWrittenBefore) {
  unsigned char message[64] = {};
  DNSNameCompressor compressor(message);
  const WrittenName xyz("x.y.z"), wyz("w.y.z"), capitals("X.Y.Z"), z("z"), root("");
  // The labels x, y and z land at offsets 0, 2 and 4, which are the targets of the pointers
  // expected below.
  Data rest = compressor.Compress(Data(message, sizeof message), xyz.Name(), DNSNameCompressor::cDepth);
  EXPECT_EQ(Hex(Written(message, rest)), "01780179017a00");
  unsigned char* second = rest.Start();
  rest = compressor.Compress(rest, wyz.Name(), DNSNameCompressor::cDepth);
  // Only "w" is new; "y.z" becomes 0xc000 plus offset 2.
  EXPECT_EQ(Hex(Written(second, rest)), "0177c002");
  unsigned char* third = rest.Start();
  rest = compressor.Compress(rest, capitals.Name(), DNSNameCompressor::cDepth);
  // The whole name matches in spite of its case, so nothing but a pointer to offset 0 is written.
  EXPECT_EQ(Hex(Written(third, rest)), "c000");
  unsigned char* fourth = rest.Start();
  rest = compressor.Compress(rest, z.Name(), DNSNameCompressor::cDepth);
  rest = compressor.Compress(rest, root.Name(), DNSNameCompressor::cDepth);
  // "z" is a pointer to offset 4, while the root stays a plain zero byte, shorter than a two-byte
  // pointer.
  EXPECT_EQ(Hex(Written(fourth, rest)), "c00400");
}

TEST(DNSNameCompressor, RefusesTooDeepNamesAndTooLittleRoom) {
  unsigned char message[64] = {};
  const WrittenName abc("a.b.c");
  {
    DNSNameCompressor compressor(message);
    // The depth limit counts labels: "a.b.c" has three, so 2 refuses it and 3 lets it through.
    EXPECT_EQ(Outcome([&] { compressor.Compress(Data(message, sizeof message), abc.Name(), 2); }), "BadDNSName");
    EXPECT_EQ(Outcome([&] { compressor.Compress(Data(message, sizeof message), abc.Name(), 3); }), "done");
  }
  {
    // A new compressor, because one that already knew "a.b.c" could write a two-byte pointer and
    // fit. Written out, the name needs 7 bytes and has 6.
    DNSNameCompressor compressor(message);
    EXPECT_EQ(Outcome([&] { compressor.Compress(Data(message, 6), abc.Name(), 4); }), "DNSNameTooLong");
  }
  DNSNameCompressor compressor(message);
  const Data rest = compressor.Compress(Data(message, sizeof message), abc.Name(), 4);
  // Even the pointer to the known name needs two bytes, and only one is left.
  EXPECT_EQ(Outcome([&] { compressor.Compress(Data(rest.Start(), 1), abc.Name(), 4); }), "DNSNameTooLong");
}

TEST(DNSNameCompressor, MakesMessagesThatDnspythonReads) {
  unsigned char message[512] = {};
  DNSNameCompressor compressor(message);
  DNSMessageHeader header;
  header.id = 0xbeef;
  header.qr = true;
  header.aa = true;
  header.qdCount = 1;
  header.anCount = 2;
  header.arCount = 1;
  // The header goes first, so that the names after it get their true offsets, starting at 12.
  Data rest = Data(message, sizeof message) << header;
  const WrittenName service("_relays._tcp.Example.Test"), target("relay.example.test");
  rest = WriteDNSQuestion(rest, service.Name(), DNSRecord::cTypeSRV, DNSRecord::cClassIN, compressor);
  // SRV data: priority 1, weight 5, port 52311 and the target uncompressed.
  const std::string srv = dns_test::FromHex("0001 0005 cc57 0572656c6179 076578616d706c65 0474657374 00");
  rest = WriteDNSRecord(rest, service.Name(), DNSRecord::cTypeSRV, DNSRecord::cClassIN, 300, dns_test::Bytes(srv),
                        compressor);
  const std::string srv2 = dns_test::FromHex("0002 0000 1f90 0572656c6179 076578616d706c65 0474657374 00");
  rest = WriteDNSRecord(rest, service.Name(), DNSRecord::cTypeSRV, DNSRecord::cClassIN, 300, dns_test::Bytes(srv2),
                        compressor);
  const unsigned char address[] = {198, 18, 3, 1};
  // The TTL is the largest positive signed 32-bit value, printed below as 2147483647.
  rest = WriteDNSRecord(rest, target.Name(), DNSRecord::cTypeA, DNSRecord::cClassIN, 0x7fffffff,
                        ConstData(address, sizeof address), compressor);
  const std::string bytes = Written(message, rest);
  const std::string script =
      "import sys, dns.message\n"
      "m = dns.message.from_wire(open(sys.argv[1], 'rb').read())\n"
      "print(m.to_text())\n";
  EXPECT_EQ(peer_process::RunPython(script, bytes),
            "id 48879\n"
            "opcode QUERY\n"
            "rcode NOERROR\n"
            "flags QR AA\n"
            ";QUESTION\n"
            "_relays._tcp.Example.Test. IN SRV\n"
            ";ANSWER\n"
            "_relays._tcp.Example.Test. 300 IN SRV 1 5 52311 relay.example.test.\n"
            "_relays._tcp.Example.Test. 300 IN SRV 2 0 8080 relay.example.test.\n"
            ";AUTHORITY\n"
            ";ADDITIONAL\n"
            // Its owner ends in a pointer to the question's "Example.Test": names
            // compress whatever their case.
            "relay.Example.Test. 2147483647 IN A 198.18.3.1\n");
  // The answers' owners are pointers to the question's name.
  EXPECT_EQ(Hex(bytes.substr(12 + 27 + 4, 2)), "c00c");
}

TEST(DNSRecord, WriterRefusesDataBeyond65535BytesAndTooLittleRoom) {
  const WrittenName owner("a");
  const std::string big(65536, 'd');
  std::vector<unsigned char> out(70000);
  DNSNameCompressor compressor(out.data());
  // The buffer has room for all of the data, so the refusal comes from the 16-bit length field,
  // whose maximum of 65535 passes below.
  EXPECT_EQ(Outcome([&] {
              WriteDNSRecord(Data(out.data(), out.size()), owner.Name(), 16, 1, 0, dns_test::Bytes(big), compressor);
            }),
            "DNSRecordTooLong");
  EXPECT_EQ(Outcome([&] {
              WriteDNSRecord(Data(out.data(), out.size()), owner.Name(), 16, 1, 0,
                             dns_test::Bytes(big.substr(0, 65535)), compressor);
            }),
            "done");
  DNSNameCompressor small(out.data());
  // Owner "a" takes 3 bytes and the fixed fields 10, leaving 3 for four bytes of data.
  EXPECT_EQ(Outcome([&] { WriteDNSRecord(Data(out.data(), 3 + 10 + 3), owner.Name(), 16, 1, 0, "abcd", small); }),
            "DNSRecordTooLong");
  DNSNameCompressor question(out.data());
  // The name fits, but type and class need 4 bytes and have 3, so the question's own exception is
  // expected instead of the name's.
  EXPECT_EQ(Outcome([&] { WriteDNSQuestion(Data(out.data(), 3 + 3), owner.Name(), 1, 1, question); }),
            "DNSQuestionTooLong");
}

}  // namespace
