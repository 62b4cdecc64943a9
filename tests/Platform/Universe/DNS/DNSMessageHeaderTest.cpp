/*
 * Checks the header codec against hand-made bytes: one header is written into a 12-byte area,
 * compared in hex and read back from those same bytes. Further tests feed it bits that must be
 * dropped and buffers one byte short. Reader and writer both return what lies after the header, so
 * the first test also checks where each stops.
 */
#include "Platform/Universe/DNS/DNSMessageHeader.h"

#include <gtest/gtest.h>

#include "DNSTestSupport.h"
#include "tests/TestSupport/HexText.h"

namespace {

using dns_test::Bytes;
using dns_test::FromHex;
using dns_test::Outcome;

TEST(DNSMessageHeader, WritesAndReadsEveryField) {
  DNSMessageHeader header;
  header.id = 0x1234;
  header.qr = true;
  header.opcode = 2;
  header.aa = true;
  header.rd = true;
  header.rcode = 3;
  header.qdCount = 1;
  header.anCount = 2;
  header.nsCount = 3;
  header.arCount = 4;
  unsigned char out[12];
  EXPECT_TRUE((Data(out, sizeof out) << header).IsEmpty());
  const std::string written(reinterpret_cast<const char*>(out), sizeof out);
  // The flags 0x9503 are qr 0x8000, opcode 2 shifted to 0x1000, aa 0x0400, rd 0x0100 and rcode 3.
  EXPECT_EQ(test_support::Hex(written), "123495030001000200030004");

  DNSMessageHeader read;
  const std::string message = written + "rest";
  EXPECT_EQ(MakeString(Bytes(message) >> read), "rest");
  EXPECT_EQ(read.id, 0x1234);
  EXPECT_TRUE(read.qr);
  EXPECT_EQ(read.opcode, 2);
  EXPECT_TRUE(read.aa);
  EXPECT_FALSE(read.tc);
  EXPECT_TRUE(read.rd);
  EXPECT_FALSE(read.ra);
  EXPECT_EQ(read.rcode, 3);
  EXPECT_EQ(read.qdCount, 1);
  EXPECT_EQ(read.anCount, 2);
  EXPECT_EQ(read.nsCount, 3);
  EXPECT_EQ(read.arCount, 4);
}

TEST(DNSMessageHeader, IgnoresTheZBitsAndKeepsFourBitsOfOpcodeAndRcode) {
  DNSMessageHeader read;
  // 0x7ff0 sets everything but qr and rcode, so the three Z bits are on and must not leak into
  // rcode.
  Bytes(FromHex("0000 7ff0 0000 0000 0000 0000")) >> read;
  EXPECT_FALSE(read.qr);
  EXPECT_EQ(read.opcode, 15);
  EXPECT_TRUE(read.aa && read.tc && read.rd && read.ra);
  EXPECT_EQ(read.rcode, 0);
  DNSMessageHeader wide;
  wide.opcode = 0xF1;
  wide.rcode = 0xF2;
  unsigned char out[12];
  Data(out, sizeof out) << wide;
  // Opcode 0xF1 keeps 1, which lands at 0x0800, and rcode 0xF2 keeps 2; unmasked, their high bits
  // would spill into neighbouring fields.
  EXPECT_EQ(test_support::Hex(std::string(reinterpret_cast<const char*>(out), 4)), "00000802");
}

TEST(DNSMessageHeader, NeedsTwelveBytes) {
  DNSMessageHeader header;
  const std::string eleven(11, '\0');
  unsigned char out[11];
  EXPECT_EQ(Outcome([&] { Bytes(eleven) >> header; }), "BadDNSMessageHeader");
  EXPECT_EQ(Outcome([&] { Data(out, sizeof out) << header; }), "DNSMessageHeaderTooLong");
  // The writers' classes are overflows of the output.
  EXPECT_THROW(Data(out, sizeof out) << header, DataOverflow);
}

}  // namespace
