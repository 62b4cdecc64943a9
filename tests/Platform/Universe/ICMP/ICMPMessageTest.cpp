/*
 * Tests writing and reading of ICMP messages together with the echo and error bodies they carry.
 * Bodies are written first and then wrapped, since the message checksum covers the body; reading
 * goes the other way, message first and then its body. WriteProbe supplies one known 12-byte
 * request to several tests, and Outcome turns the exception a call throws into its name, so
 * refusals compare as plain strings.
 */
#include "Platform/Universe/ICMP/ICMPMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Platform/Universe/ICMP/ICMPEcho.h"
#include "Platform/Universe/ICMP/ICMPError.h"
#include "tests/TestSupport/HexText.h"

namespace {

using test_support::Hex;

ConstData Bytes(const std::string& bytes) { return ConstData(bytes.data(), bytes.size()); }

// Names the exception that run throws, or gives "done" when it returns. An exception of another
// type is not caught here and fails the test that called.
std::string Outcome(const std::function<void()>& run) {
  try {
    run();
    return "done";
  } catch (const BadICMPMessage&) {
    return "BadICMPMessage";
  } catch (const ICMPMessageTooLong&) {
    return "ICMPMessageTooLong";
  } catch (const ICMPEchoTooShort&) {
    return "ICMPEchoTooShort";
  } catch (const ICMPEchoTooLong&) {
    return "ICMPEchoTooLong";
  } catch (const ICMPErrorTooShort&) {
    return "ICMPErrorTooShort";
  }
}

// The echo request of a probe at distance 3 from identifier 0x1234 to 127.0.0.1.
std::string WriteProbe(unsigned char (&out)[12]) {
  const unsigned char address[] = {127, 0, 0, 1};
  ICMPEcho echo;
  echo.identifier = 0x1234;
  echo.sequence = 3 << 8;
  echo.data = ConstData(address, sizeof address);
  // Four bytes of identifier and sequence plus the four address bytes; the message adds four more
  // of its own, which fills out exactly, so both writers must leave nothing over.
  unsigned char body[8];
  EXPECT_TRUE((Data(body, sizeof body) << echo).IsEmpty());
  const Data rest = Data(out, sizeof out) << ICMPMessage(8, 0, ConstData(body, sizeof body));
  EXPECT_TRUE(rest.IsEmpty());
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

TEST(ICMPMessage, WritesAnEchoRequestWithItsChecksum) {
  unsigned char out[12];
  // The 16-bit words other than the checksum, 0800 + 1234 + 0300 + 7f00 + 0001, add up to 9c35,
  // whose complement is 63ca.
  EXPECT_EQ(Hex(WriteProbe(out)), "080063ca123403007f000001");
}

TEST(ICMPMessage, ReadsBackWhatItWrote) {
  unsigned char out[12];
  const std::string written = WriteProbe(out);
  const ICMPMessage message(Bytes(written));
  EXPECT_EQ(message.type, 8);
  EXPECT_EQ(message.code, 0);
  ICMPEcho echo;
  EXPECT_TRUE((message.body >> echo).IsEmpty());
  EXPECT_EQ(echo.identifier, 0x1234);
  EXPECT_EQ(echo.sequence, 0x0300);
  EXPECT_EQ(Hex(MakeString(echo.data)), "7f000001");
}

TEST(ICMPMessage, TestsTheChecksumUnlessToldNotTo) {
  unsigned char out[12];
  std::string broken = WriteProbe(out);
  // Changes the last address byte from 1 to 0, so the stored checksum no longer fits.
  broken[11] ^= 1;
  ICMPMessage message;
  EXPECT_EQ(Outcome([&] { Bytes(broken) >> message; }), "BadICMPMessage");
  EXPECT_EQ(Outcome([&] { ICMPMessage{Bytes(broken)}; }), "BadICMPMessage");
  EXPECT_EQ(Outcome([&] { Bytes(broken) >> ICMPMessageIgnoringChecksum{message}; }), "done");
  EXPECT_EQ(message.type, 8);
  EXPECT_EQ(message.body.Length(), 8u);
}

TEST(ICMPMessage, NeedsFourBytes) {
  // Type 0x12, code 0x34 and their checksum: a message with an empty body.
  const std::string four("\x12\x34\xed\xcb", 4);
  ICMPMessage message;
  EXPECT_EQ(Outcome([&] { Bytes(four) >> message; }), "done");
  EXPECT_EQ(message.type, 0x12);
  EXPECT_EQ(message.code, 0x34);
  EXPECT_TRUE(message.body.IsEmpty());
  // Three bytes cannot hold the header, so even the reader that ignores the checksum must refuse
  // them.
  EXPECT_EQ(Outcome([&] { Bytes(four.substr(0, 3)) >> message; }), "BadICMPMessage");
  EXPECT_EQ(Outcome([&] { Bytes(four.substr(0, 3)) >> ICMPMessageIgnoringChecksum{message}; }), "BadICMPMessage");
}

TEST(ICMPMessage, WritersRefuseTooLittleRoomAndWriteNothing) {
  const unsigned char data[4] = {1, 2, 3, 4};
  ICMPEcho echo;
  echo.data = ConstData(data, sizeof data);
  // One byte short of the eight that each writer needs; the nines show afterwards that a refused
  // write left no partial header.
  unsigned char out[7] = {9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(Outcome([&] { Data(out, sizeof out) << echo; }), "ICMPEchoTooLong");
  EXPECT_EQ(Outcome([&] { Data(out, sizeof out) << ICMPMessage(0, 0, ConstData(data, sizeof data)); }),
            "ICMPMessageTooLong");
  EXPECT_EQ(Outcome([&] { Data(out, 3) << ICMPMessage(0, 0, ConstData()); }), "ICMPMessageTooLong");
  for (unsigned char byte : out) EXPECT_EQ(byte, 9);
  unsigned char exact[8];
  EXPECT_TRUE((Data(exact, sizeof exact) << echo).IsEmpty());
  EXPECT_TRUE((Data(exact, sizeof exact) << ICMPMessage(0, 0, ConstData(data, sizeof data))).IsEmpty());
}

TEST(ICMPMessage, EchoAndErrorBodiesNeedFourBytes) {
  ICMPEcho echo;
  ICMPError error;
  // The length must leave out the terminating zero: counted in, "abc" would be four bytes and
  // pass.
  EXPECT_EQ(Outcome([&] { ConstData("abc") >> echo; }), "ICMPEchoTooShort");
  EXPECT_EQ(Outcome([&] { ConstData("abc") >> error; }), "ICMPErrorTooShort");
  EXPECT_EQ(Outcome([&] { ConstData("abcd") >> echo; }), "done");
  EXPECT_TRUE(echo.data.IsEmpty());
  EXPECT_EQ(Outcome([&] { ConstData("abcdquoted") >> error; }), "done");
  EXPECT_EQ(MakeString(error.quotedDatagram), "quoted");
}

}  // namespace
