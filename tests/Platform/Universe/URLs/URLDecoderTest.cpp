#include "Platform/Universe/URLs/URLDecoder.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Universe/Basics/Stringy.h"
#include "tests/TestSupport/HexText.h"
#include "tests/TestSupport/PeerProcess.h"

namespace {

using peer_process::RunPython;
using peer_process::SplitLines;
using test_support::Hex;

// Decodes the text fed in pieces cut at the given offsets, into an output that is handed
// out `room` bytes at a time.
std::string Decode(const std::string& text, const std::vector<size_t>& cuts = {}, size_t room = 1 << 20) {
  URLDecoder decoder;
  std::vector<unsigned char> out(text.size() + 1);
  size_t written = 0;
  size_t from = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(text.size());
  for (size_t end : ends) {
    ConstBuffer in(ConstData(text.data() + from, end - from));
    do {
      size_t n = std::min(room, out.size() - written);
      Buffer buffer(out.data() + written, n);
      decoder(in, buffer);
      written += buffer.WrittenLength();
    } while (!in.AtEnd() && written < out.size());
    from = end;
  }
  return std::string(reinterpret_cast<char*>(out.data()), written);
}

}  // namespace

TEST(URLDecoderTest, DecodesEscapesAndPassesMalformedOnesThrough) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"a%20b", "a b"}, {"100%", "100"}, {"%zz", "%zz"}, {"%4g", "%4g"}, {"a+b", "a+b"},
      {"%7e%7E", "~~"}, {"%%41", "%A"},  {"%", ""},      {"%4", ""},     {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.text), c.expected) << c.text;
}

TEST(URLDecoderTest, CompletesAnEscapeSplitAcrossCalls) {
  EXPECT_EQ(Decode("%41", {2}), "A");
  EXPECT_EQ(Decode("%41", {1}), "A");
  EXPECT_EQ(Decode("100%", {}), "100");
  EXPECT_EQ(Decode("%4g", {2}), "%4g");
}

TEST(URLDecoderTest, HoldsAMalformedDigitWhenTheOutputFills) {
  // One byte of room at a time: "%" goes out, the held "4" waits for the next call.
  EXPECT_EQ(Decode("%4g", {}, 1), "%4g");
  EXPECT_EQ(Decode("x%4%41", {}, 1), "x%4A");
}

TEST(URLDecoderTest, FlushWritesAnUnfinishedEscapeAsItStands) {
  struct Case {
    const char* text;
    size_t room;  // output bytes handed out per call
    const char* expected;
  } cases[] = {
      {"100%", 8, "100%"}, {"%4", 8, "%4"}, {"%4", 1, "%4"}, {"%41", 8, "A"}, {"x", 8, "x"},
  };
  for (const Case& c : cases) {
    URLDecoder decoder;
    ConstBuffer in{ConstData(c.text)};
    std::string written;
    unsigned char room[8];
    for (int call = 0; call < 8; ++call) {
      Buffer out(room, c.room);
      if (in.AtEnd())
        decoder.Flush(out);
      else
        decoder(in, out);
      written.append(reinterpret_cast<const char*>(room), out.WrittenLength());
    }
    EXPECT_EQ(written, c.expected) << c.text << " in pieces of " << c.room;
  }
}

// An unfinished escape at the end stays text, so that 'file:////srv/100%' names
// "/srv/100%" and not another file. The expected values are urllib.parse.unquote's where
// it agrees; it reads the decoded bytes as UTF-8, so a lone "%ff" differs.
TEST(URLDecoderTest, URLToStringyKeepsAnUnfinishedEscapeAsText) {
  struct Case {
    std::string text;
    std::string expected;
    bool asUnquote;
  } cases[] = {
      {"100%", "100%", true},
      {"%", "%", true},
      {"%4", "%4", true},
      {"a%20b%4", "a b%4", true},
      {"x%2", "x%2", true},
      {"%41%", "A%", true},
      {"%2F%", "/%", true},
      {"%4g", "%4g", true},
      {"%zz", "%zz", true},
      {"%%41", "%A", true},
      {"a+b", "a+b", true},
      {"%7e%7E", "~~", true},
      {"%00x", std::string("\0x", 2), true},
      {"%C3%A9", "\xC3\xA9", true},
      {"", "", true},
      {"%ff", "\xFF", false},
  };
  std::string input;
  for (const Case& c : cases) {
    Stringy decoded = URLToStringy(ConstData(c.text.data(), c.text.size()));
    EXPECT_EQ(std::string(decoded.GetText(), decoded.GetLength()), c.expected) << c.text;
    if (c.asUnquote) input += c.text + "\n";
  }
  std::string output = RunPython(
      "import sys, urllib.parse\n"
      "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
      "    print(urllib.parse.unquote(line).encode().hex())\n",
      input);
  std::vector<std::string> lines = SplitLines(output);
  size_t line = 0;
  for (const Case& c : cases) {
    if (!c.asUnquote) continue;
    ASSERT_LT(line, lines.size());
    EXPECT_EQ(lines[line++], Hex(c.expected)) << c.text;
  }
  EXPECT_EQ(line, lines.size());
}

// Random texts made mostly of escapes, valid and not, against unquote_to_bytes; each is
// fed in random pieces into a small output. A final "x" keeps the last escape complete,
// since Python decodes an unfinished one as it stands.
TEST(URLDecoderTest, MatchesPythonUnquoteToBytes) {
  std::mt19937 random(11);
  const std::string alphabet = "%%%%0123456789abcdefABCDEFgz+ /";
  std::string input;
  std::vector<std::string> decoded;
  for (int i = 0; i < 300; ++i) {
    std::string text;
    size_t length = random() % 30;
    for (size_t j = 0; j < length; ++j) text += alphabet[random() % alphabet.size()];
    text += 'x';
    std::vector<size_t> cuts;
    for (size_t at = 1; at < text.size(); at += 1 + random() % 4) cuts.push_back(at);
    decoded.push_back(Decode(text, cuts, 1 + random() % 3));
    input += text + "\n";
  }
  std::string output = RunPython(
      "import sys, urllib.parse\n"
      "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
      "    print(urllib.parse.unquote_to_bytes(line).hex())\n",
      input);
  std::vector<std::string> lines = SplitLines(output);
  ASSERT_EQ(lines.size(), decoded.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], Hex(decoded[i])) << i;
  }
}
