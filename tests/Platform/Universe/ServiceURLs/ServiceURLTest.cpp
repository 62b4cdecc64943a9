/*
 * Checks the DNS reply that MakeDNSReplyFromServiceURLs builds from a list of service URLs: an SRV
 * record per URL, plus address records for hosts written as dotted quads. MakeReply builds the
 * reply in a roomy buffer. The bytes are then read in one of two ways: dnspython turns them into
 * text that is compared with Sections, or MakeHostListFromServiceReply turns them back into host
 * entries. The refusal tests also check that a throw leaves the output buffer with nothing
 * written.
 */
#include "Platform/Universe/ServiceURLs/ServiceURL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Universe/ServiceURLs/ServiceReply.h"
#include "Platform/Universe/URLs/URLInfo.h"
#include "ServiceURLsTestSupport.h"
#include "tests/TestSupport/IPAddressText.h"

namespace {

using service_test::Bytes;
using service_test::NoInterruption;

constexpr size_t cReplyRoom = 32768;  // bytes, as the relay selection gives

// The call must return the very buffer it was given, so callers can chain on it. The bytes are
// copied into the string before the local room goes away.
std::string MakeReply(const std::vector<ServiceURL>& urls, const char* service = "relays",
                      const char* suffix = "example.test", IPPort defaultPort = 80) {
  std::vector<unsigned char> room(cReplyRoom);
  Buffer out(room.data(), room.size());
  EXPECT_EQ(&MakeDNSReplyFromServiceURLs(out, service, urls, defaultPort, suffix), &out);
  return MakeString(out.Written());
}

// dnspython's text of a message.
std::string AsText(const std::string& message) {
  return peer_process::RunPython(
      "import sys, dns.message\n"
      "print(dns.message.from_wire(open(sys.argv[1], 'rb').read()).to_text())\n",
      message);
}

// Both arguments are whole lines, each with its own newline, since they are pasted between the
// headings as they are. The question section is expected to stay empty.
std::string Sections(const std::string& answer, const std::string& additional) {
  return "id 0\nopcode QUERY\nrcode NOERROR\nflags QR\n;QUESTION\n;ANSWER\n" + answer + ";AUTHORITY\n;ADDITIONAL\n" +
         additional;
}

TEST(MakeDNSReplyFromServiceURLs, DescribesDottedQuadHostsByAddressLabelsAndARecords) {
  const std::string reply = MakeReply({{"http://198.18.3.1:52311", 1, 0}, {"http://198.18.3.1:8080", 2, 0}});
  EXPECT_EQ(AsText(reply), Sections("relays. 0 IN SRV 1 0 52311 198_18_3_1.example.test.\n"
                                    "relays. 0 IN SRV 2 0 8080 198_18_3_1.example.test.\n",
                                    "198_18_3_1.example.test. 0 IN A 198.18.3.1\n"));

  const Instant now = Instant::Now();
  const std::vector<HostSelectorEntry> entries =
      MakeHostListFromServiceReply("relays", "example.test", Bytes(reply), now, NoInterruption());
  ASSERT_EQ(entries.size(), 2u);
  for (const HostSelectorEntry& entry : entries) {
    EXPECT_EQ(entry.name, "");
    EXPECT_EQ(entry.address, IPAddress(198, 18, 3, 1));
    // The records carry a time-to-live of 0, so each entry expires at the very instant passed in.
    EXPECT_EQ(entry.expiration, now);
    EXPECT_EQ(entry.weight, 0);
    EXPECT_EQ(entry.minimumDistance, 0);
    EXPECT_EQ(entry.maximumDistance, 255);
  }
  EXPECT_EQ(entries[0].port, 52311);
  EXPECT_EQ(entries[0].priority, 1);
  EXPECT_EQ(entries[1].port, 8080);
  EXPECT_EQ(entries[1].priority, 2);
}

TEST(MakeDNSReplyFromServiceURLs, WritesOneARecordPerAddressInAddressOrder) {
  const std::string reply =
      MakeReply({{"http://198.18.3.1/a", 1, 5}, {"https://user@10.1.2.3:443/", 1, 7}, {"http://198.18.3.1:81", 3, 0}},
                "_relays._tcp.example.test", "", 52311);
  EXPECT_EQ(AsText(reply), Sections("_relays._tcp.example.test. 0 IN SRV 1 5 52311 198_18_3_1.\n"
                                    "_relays._tcp.example.test. 0 IN SRV 1 7 443 10_1_2_3.\n"
                                    "_relays._tcp.example.test. 0 IN SRV 3 0 81 198_18_3_1.\n",
                                    "10_1_2_3. 0 IN A 10.1.2.3\n"
                                    "198_18_3_1. 0 IN A 198.18.3.1\n"));
}

// A host counts as an address only as a proper dotted quad. A number above 255, three parts, five
// parts or padded digits leave it a name, written unchanged and without an A record.
TEST(MakeDNSReplyFromServiceURLs, WritesOtherHostsAsTheirNames) {
  const std::string reply = MakeReply({{"http://relay.example.test:52311", 1, 0},
                                       {"http://256.1.1.1", 1, 0},
                                       {"http://1.2.3", 1, 0},
                                       {"http://1.2.3.4.5", 1, 0},
                                       {"http://01.2.3.0400", 1, 0}});
  EXPECT_EQ(AsText(reply), Sections("relays. 0 IN SRV 1 0 52311 relay.example.test.\n"
                                    "relays. 0 IN SRV 1 0 80 256.1.1.1.\n"
                                    "relays. 0 IN SRV 1 0 80 1.2.3.\n"
                                    "relays. 0 IN SRV 1 0 80 1.2.3.4.5.\n"
                                    "relays. 0 IN SRV 1 0 80 01.2.3.0400.\n",
                                    ""));
}

// The reply has no A record for localhost, so the reader has to look the name up. The test
// therefore relies on the machine resolving it to 127.0.0.1.
TEST(MakeDNSReplyFromServiceURLs, ResolvesNamedHostsWhenReadBack) {
  const std::string reply = MakeReply({{"http://localhost:52311", 4, 9}});
  const Instant now = Instant::Now();
  const std::vector<HostSelectorEntry> entries =
      MakeHostListFromServiceReply("relays", "example.test", Bytes(reply), now, NoInterruption());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "localhost.");
  EXPECT_EQ(entries[0].address, IPAddress(127, 0, 0, 1));
  EXPECT_EQ(entries[0].port, 52311);
  EXPECT_EQ(entries[0].priority, 4);
  EXPECT_EQ(entries[0].weight, 9);
  // The SRV record's time-to-live of 0 ends before the hour a looked-up address is kept.
  EXPECT_EQ(entries[0].expiration, now);
}

TEST(MakeDNSReplyFromServiceURLs, RefusesTooLittleRoomWithoutMovingTheCursor) {
  const std::vector<ServiceURL> urls = {{"http://198.18.3.1:52311", 1, 0}};
  const size_t whole = MakeReply(urls).size();
  // The 12-byte DNS header sets the first cases: no room, one byte short of it, and just enough
  // for it. The last case lacks only the final byte of the reply. The vector has one byte more
  // than the buffer is told of, so it is not empty even for room 0.
  for (size_t room : {size_t(0), size_t(11), size_t(12), size_t(30), whole - 1}) {
    std::vector<unsigned char> bytes(room + 1);
    Buffer out(bytes.data(), room);
    EXPECT_THROW(MakeDNSReplyFromServiceURLs(out, "relays", urls, 80, "example.test"), DataOverflow) << room;
    EXPECT_EQ(out.WrittenLength(), 0u) << room;
  }
  // Exactly the reply's length is enough, which shows that the writer asks for no spare room.
  std::vector<unsigned char> bytes(whole);
  Buffer out(bytes.data(), bytes.size());
  MakeDNSReplyFromServiceURLs(out, "relays", urls, 80, "example.test");
  EXPECT_TRUE(out.IsFull());
}

TEST(MakeDNSReplyFromServiceURLs, RefusesPortsBeyond16Bits) {
  std::vector<unsigned char> room(cReplyRoom);
  Buffer out(room.data(), room.size());
  // 65536 is the first value past 16 bits, and the next URL has a letter in its port. Both calls
  // can share one buffer because a refusal writes nothing.
  EXPECT_THROW(MakeDNSReplyFromServiceURLs(out, "relays", {{"http://198.18.3.1:65536", 1, 0}}, 80, ""),
               InvalidPortNumber);
  EXPECT_THROW(MakeDNSReplyFromServiceURLs(out, "relays", {{"http://198.18.3.1:8o", 1, 0}}, 80, ""), InvalidPortNumber);
  EXPECT_EQ(out.WrittenLength(), 0u);
  // 65535 is the highest port allowed. A colon with nothing after it counts as no port, so the
  // default 80 is used.
  const std::string reply = MakeReply({{"http://198.18.3.1:65535", 1, 0}, {"http://198.18.3.1:", 1, 0}});
  EXPECT_NE(AsText(reply).find("SRV 1 0 65535 "), std::string::npos);
  EXPECT_NE(AsText(reply).find("SRV 1 0 80 "), std::string::npos);
}

}  // namespace
