/*
 * Decodes base64 both through the whole chain and with the bare decoder. In the chain a LineMaker
 * splits the text into lines, Base64DecodingDataMaker turns them into bytes, and a DataRecorder
 * logs these as one quoted text. Since the log joins neighbouring pieces, results can be compared
 * whatever the cuts.
 */
#include "Platform/Universe/MIME/Base64Decoder.h"

#include <gtest/gtest.h>

#include "EventLog.h"
#include "Platform/Universe/MIME/Base64DecodingDataMaker.h"
#include "tests/TestSupport/PeerProcess.h"

namespace {

// Decodes base64 text pushed through a LineMaker, cut at the given offsets.
std::string Decode(const std::string& text, const std::vector<size_t>& cuts = {}) {
  EventLog log;
  DataRecorder bytes(log);
  Base64DecodingDataMaker maker(bytes);
  PushLines(maker, text, cuts);
  return log.Str();
}

TEST(Base64DecoderTest, TableMatchesTheAlphabet) { EXPECT_TRUE(Base64Decoder::TableIsCorrect()); }

TEST(Base64DecoderTest, IgnoresLineBreaksBlanksAndPaddingWhereverTheyStand) {
  const std::string clean = "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu";
  EXPECT_EQ(Decode(clean), "{ 'Many hands make light work.' }");
  const std::string messy = "TWF ueSBo\r\nYW5kc\tyBtYW\n\ntlIGx=pZ2h0\rIHdv cmsu==\r\n";
  EXPECT_EQ(Decode(messy), Decode(clean));
  // A cut at each inner offset shows that a half-read group of four characters survives from one
  // call to the next.
  for (size_t cut = 1; cut < messy.size(); ++cut) ASSERT_EQ(Decode(messy, {cut}), Decode(clean)) << cut;
}

TEST(Base64DecoderTest, DropsBitsThatDoNotMakeAByte) {
  // Six characters carry 36 bits: four whole bytes and 4 bits that are dropped.
  EXPECT_EQ(Decode("TWFuaG"), "{ 'Manh' }");    // 4n + 2 characters give 3n + 1 bytes
  EXPECT_EQ(Decode("TWFuaGE"), "{ 'Manha' }");  // 4n + 3 give 3n + 2
  EXPECT_EQ(Decode("T"), "{ }");
  EXPECT_EQ(Decode(""), "{ }");
}

TEST(Base64DecoderTest, StopsWhenTheOutputIsFullAndGoesOnInTheNextCall) {
  Base64Decoder decoder;
  const std::string text = "TWFu";
  ConstBuffer in(ConstData(text.data(), text.size()));
  unsigned char bytes[3];
  Buffer first(bytes, 2);
  // T, W and F hold 18 bits, enough for the two bytes that fit. The fourth character stays unread
  // in the input, and the decoder keeps the 2 spare bits, so the same decoder and input must be
  // used for the next call.
  decoder(in, first);
  EXPECT_EQ(MakeString(first.Written()), "Ma");
  EXPECT_EQ(in.Remaining(), 1u);
  Buffer second(bytes + 2, 1);
  decoder(in, second);
  EXPECT_EQ(MakeString(second.Written()), "n");
  EXPECT_TRUE(in.AtEnd());
}

TEST(Base64DecoderTest, DecodesEveryByteValueInLongBodies) {
  // 300 bytes of 0..255 and again, encoded by Python's base64 over 76-character lines.
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += static_cast<char>(i & 255);
  const std::string command = std::string(VYR_PYTHON) +
                              " -c \"import base64,sys; sys.stdout.write(base64.encodebytes("
                              "bytes(i & 255 for i in range(300))).decode())\"";
  const peer_process::CapturedRun run = peer_process::RunCaptureWithStatus(command);
  ASSERT_TRUE(run.started);
  ASSERT_EQ(run.status, 0);
  const std::string& text = run.output;
  EventLog log;
  DataRecorder bytes(log);
  // The expected bytes go through the same recorder so that they get the same quoting. Start and
  // ReceiveEnd are not called here, which is why the braces are added by hand below.
  bytes.Receive(ConstData(expected.data(), expected.size()));
  const std::string wanted = "{ " + log.Str() + " }";
  EXPECT_EQ(Decode(text), wanted);
  EXPECT_EQ(Decode(text, {1, 77, 78, 200}), wanted);
}

}  // namespace
