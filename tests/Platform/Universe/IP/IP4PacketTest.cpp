/*
 * Feeds captured and hand-made IPv4 datagrams to three readers: one for the header alone, the
 * strict IP4Packet and the lenient IP4PacketIgnoringLength. Hex text becomes bytes, the tests
 * alter single header bytes, and Outcome turns the exception that results into a name to compare.
 * A test that alters a header and wants the strict reader to get past the checksum must call
 * StoreHeaderChecksum after its last change, since the sum covers the altered bytes.
 */
#include "Platform/Universe/IP/IP4Packet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/TestSupport/HexText.h"
#include "tests/TestSupport/IPAddressText.h"

namespace {

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Two digits make a byte, so "45" gives 0x45; an odd last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

ConstData Bytes(const std::string& bytes) { return ConstData(bytes.data(), bytes.size()); }

// The Internet checksum as RFC 1071 describes it, kept apart from the code under test.
void StoreHeaderChecksum(std::string& packet, size_t headerLength) {
  // The checksum field lies inside the summed range and has to count as zero, so the old value is
  // cleared first.
  packet[10] = packet[11] = 0;
  uint32_t sum = 0;
  // headerLength must be even and within the packet, as each step reads two bytes. The uint8_t
  // casts keep bytes from 0x80 up from being sign-extended into the sum where char is signed.
  for (size_t i = 0; i < headerLength; i += 2) sum += (uint32_t(uint8_t(packet[i])) << 8) | uint8_t(packet[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  sum = ~sum & 0xFFFF;
  packet[10] = static_cast<char>(sum >> 8);
  packet[11] = static_cast<char>(sum);
}

// An exception of another type is not caught here and so fails the calling test.
std::string Outcome(const std::function<void()>& read) {
  try {
    read();
    return "read";
  } catch (const BadIP4Packet&) {
    return "BadIP4Packet";
  } catch (const IP4PacketTooLong&) {
    return "IP4PacketTooLong";
  }
}

// A UDP datagram's header as captured on a network (192.168.0.1 to 192.168.0.199, don't
// fragment, time-to-live 64), followed by its 95 bytes of payload.
const std::string cCapturedHeader = FromHex("45000073000040004011b861c0a80001c0a800c7");

TEST(IP4Packet, ReadsTheFieldsOfACapturedHeader) {
  const std::string packet = cCapturedHeader + std::string(0x73 - 20, 'p') + "next";
  IP4Packet read;
  // The total length 0x73 is 115: 20 bytes of header and 95 of payload. The bytes behind it,
  // "next", must come back as the rest of the input and not as payload.
  const ConstData rest = Bytes(packet) >> read;
  const IP4Header& header = read.header;
  EXPECT_EQ(header.typeOfService, 0);
  EXPECT_EQ(header.totalLength, 0x73);
  EXPECT_EQ(header.identification, 0);
  EXPECT_TRUE(header.dontFragment);
  EXPECT_FALSE(header.moreFragments);
  EXPECT_EQ(header.fragmentOffset, 0);
  EXPECT_EQ(header.timeToLive, 64);
  EXPECT_EQ(header.protocol, 17);
  EXPECT_EQ(header.source, IPAddress(192, 168, 0, 1));
  EXPECT_EQ(header.destination, IPAddress(192, 168, 0, 199));
  EXPECT_TRUE(header.options.IsEmpty());
  EXPECT_EQ(header.HeaderSize(), 20u);
  EXPECT_EQ(MakeString(read.payload), std::string(0x73 - 20, 'p'));
  EXPECT_EQ(MakeString(rest), "next");
}

TEST(IP4Packet, ReadsFlagsFragmentOffsetAndOptions) {
  // Header length 6 words: 4 bytes of options; more fragments and offset 0x1234.
  std::string packet = FromHex(
                           "46b8001cabcd3234"
                           "0701"
                           "0000"
                           "0a000001"
                           "0a000002"
                           "94040000") +
                       "data";
  // The sum has to run over 24 bytes, because the options belong to the header.
  StoreHeaderChecksum(packet, 24);
  IP4Packet read;
  const ConstData rest = Bytes(packet) >> read;
  EXPECT_EQ(read.header.typeOfService, 0xb8);
  EXPECT_EQ(read.header.identification, 0xabcd);
  EXPECT_FALSE(read.header.dontFragment);
  EXPECT_TRUE(read.header.moreFragments);
  // The field is 0x3234: its top three bits, 001, are the more-fragments flag, and the low 13 bits
  // give 0x1234. The reader hands the offset out as it stands, not multiplied into bytes.
  EXPECT_EQ(read.header.fragmentOffset, 0x1234);
  EXPECT_EQ(read.header.timeToLive, 7);
  EXPECT_EQ(read.header.protocol, 1);
  EXPECT_EQ(test_support::Hex(MakeString(read.header.options)), "94040000");
  EXPECT_EQ(read.header.OptionPaddingSize(), 0u);
  EXPECT_EQ(read.header.HeaderSize(), 24u);
  EXPECT_EQ(MakeString(read.payload), "data");
  EXPECT_TRUE(rest.IsEmpty());
}

TEST(IP4Packet, PadsOptionsToWholeWords) {
  IP4Header header;
  const unsigned char options[5] = {};
  // Indexed by the option length: 5 bytes need 3 more to fill two words, while 0 and 4 need none.
  const size_t paddings[] = {0, 3, 2, 1, 0, 3};
  for (size_t length = 0; length <= 5; ++length) {
    header.options = ConstData(options, length);
    EXPECT_EQ(header.OptionPaddingSize(), paddings[length]) << length;
    EXPECT_EQ(header.HeaderSize() % 4, 0u) << length;
  }
}

TEST(IP4Packet, RefusesMalformedHeaders) {
  struct Case {
    const char* name;
    std::string packet;
    const char* outcome;
  } cases[] = {
      {"19 bytes", cCapturedHeader.substr(0, 19), "BadIP4Packet"},
      {"version 6", "\x65" + cCapturedHeader.substr(1), "BadIP4Packet"},
      {"header length 4 words", "\x44" + cCapturedHeader.substr(1), "BadIP4Packet"},
      {"header length beyond the bytes", "\x46" + cCapturedHeader.substr(1) + "abc", "BadIP4Packet"},
  };
  for (const Case& c : cases) {
    IP4Header header;
    IP4Packet packet;
    EXPECT_EQ(Outcome([&] { Bytes(c.packet) >> header; }), c.outcome) << c.name;
    EXPECT_EQ(Outcome([&] { Bytes(c.packet) >> packet; }), c.outcome) << c.name;
    // Changing the first byte leaves the captured checksum stale, but the lenient reader does not
    // test it. Its refusal therefore shows that version and header length are tested apart from
    // the checksum.
    EXPECT_EQ(Outcome([&] { Bytes(c.packet) >> IP4PacketIgnoringLength{packet}; }), c.outcome) << c.name;
  }
}

TEST(IP4Packet, OnlyTheStrictReaderTestsChecksumAndTotalLength) {
  struct Case {
    const char* name;
    std::string packet;
    const char* strict;
  } cases[] = {
      // A quote that stops short of the datagram's total length.
      {"total length beyond the bytes", cCapturedHeader + "12345678", "IP4PacketTooLong"},
      {"header checksum broken",
       cCapturedHeader.substr(0, 11) + "\x62" + cCapturedHeader.substr(12) + std::string(0x73 - 20, 'p'),
       "BadIP4Packet"},
  };
  for (const Case& c : cases) {
    IP4Packet packet;
    // The first case has a valid checksum and claims 115 bytes but holds 28. The second holds all
    // 115 and differs from the captured header only in the low checksum byte, so each case has one
    // reason to be refused.
    EXPECT_EQ(Outcome([&] { Bytes(c.packet) >> packet; }), c.strict) << c.name;
    IP4Packet lenient;
    const ConstData rest = Bytes(c.packet) >> IP4PacketIgnoringLength{lenient};
    // The lenient payload is whatever follows the 20 header bytes: 8 bytes in the first case, 95
    // in the second.
    EXPECT_EQ(lenient.payload.Length(), c.packet.size() - 20) << c.name;
    EXPECT_TRUE(rest.IsEmpty()) << c.name;
  }
}

TEST(IP4Packet, RefusesATotalLengthShorterThanTheHeader) {
  for (unsigned total : {0u, 19u}) {
    std::string packet = cCapturedHeader + "payload";
    packet[2] = 0;
    packet[3] = static_cast<char>(total);
    // With a fresh checksum, only the total length is left as a reason for BadIP4Packet.
    StoreHeaderChecksum(packet, 20);
    IP4Packet read;
    EXPECT_EQ(Outcome([&] { Bytes(packet) >> read; }), "BadIP4Packet") << total;
  }
  std::string exact = cCapturedHeader;
  // A total of 20 is the smallest one allowed for this header and leaves an empty payload.
  exact[3] = 20;
  StoreHeaderChecksum(exact, 20);
  IP4Packet read;
  EXPECT_EQ(Outcome([&] { Bytes(exact) >> read; }), "read");
  EXPECT_TRUE(read.payload.IsEmpty());
}

}  // namespace
