/*
 * Runs small bodies through the decoder that TransferDecodingDataMaker picks for an encoding name,
 * and compares the recorded output with literal logs. Decode builds a fresh maker for each body,
 * while the last test keeps one maker for three bodies, so state left from an earlier body would
 * show in its log.
 */
#include "Platform/Universe/MIME/TransferDecodingDataMaker.h"

#include <gtest/gtest.h>

#include "EventLog.h"

namespace {

std::string Decode(const char* encoding, const std::string& body) {
  EventLog log;
  DataRecorder bytes(log);
  TransferDecodingDataMaker decoding;
  PushLines(decoding(encoding, bytes), body);
  return log.Str();
}

TEST(TransferDecodingDataMakerTest, ChoosesTheDecoderByTheExactEncodingName) {
  const std::string base64 = "aGVs\nbG8=\n";
  const struct {
    const char* encoding;
    std::string body;
    std::string bytes;
  } cases[] = {
      {"base64", base64, "{ 'hello' }"},
      {"BASE64", base64, "{ 'aGVs\\x0d\\x0abG8=\\x0d\\x0a' }"},
      {"Base64", base64, "{ 'aGVs\\x0d\\x0abG8=\\x0d\\x0a' }"},
      {"quoted-printable", "caf=C3=A9  \nx=\r\n", "{ 'caf\\xc3\\xa9\\x0d\\x0ax=\\x0d\\x0a' }"},
      {"Quoted-Printable", "=41\n", "{ '=41\\x0d\\x0a' }"},
      {"7bit", "a\rb\n", "{ 'a\\x0d\\x0ab\\x0d\\x0a' }"},
      {"8bit", "\xe9", "{ '\\xe9' }"},
      {"", "a\n\nb", "{ 'a\\x0d\\x0a\\x0d\\x0ab' }"},
      {"binary", "", "{ }"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.encoding, c.body), c.bytes) << c.encoding;
}

TEST(TransferDecodingDataMakerTest, ServesOneBodyAfterAnother) {
  EventLog log;
  DataRecorder bytes(log);
  TransferDecodingDataMaker decoding;
  // The padding is absent here, yet one byte is expected: Y and Q carry 011000 and 010000, whose
  // first eight bits are 0x61, 'a'.
  PushLines(decoding("base64", bytes), "YQ");
  PushLines(decoding("7bit", bytes), "b\nc");
  PushLines(decoding("base64", bytes), "Yw==");
  EXPECT_EQ(log.Str(), "{ 'a' } { 'b\\x0d\\x0ac' } { 'c' }");
}

}  // namespace
