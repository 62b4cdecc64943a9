/*
 * Tests percent-encoding by byte class, first with fixed cases, then against written-out class
 * members and Python's own quoting. The encoder is a filter with state: an escape cut off by a
 * full output stays inside it until Flush writes the rest. Encode avoids that by giving one call
 * all the room it can need, while the tests with tiny outputs look at the state itself. One table
 * of classes drives both the membership test and the Python comparison.
 */
#include "Platform/Universe/URLs/URLEncoder.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TestSupport/HexText.h"
#include "tests/TestSupport/PeerProcess.h"

namespace {

using peer_process::RunPython;
using peer_process::SplitLines;

// A byte grows to three at most ("%" and two hex digits), so one call always finishes and no Flush
// is needed. The extra byte keeps the vector from being empty for an empty text.
std::string Encode(const std::string& text, const ByteSet& set) {
  std::vector<unsigned char> out(text.size() * 3 + 1);
  Buffer buffer(out.data(), out.size());
  URLEncoder encoder(set);
  encoder(ConstData(text.data(), text.size()), buffer);
  return MakeString(buffer.Written());
}

// The eleven character classes, each with the members besides the ASCII letters and
// digits, written out from the rules they stand for.
struct NamedClass {
  const char* name;
  const ByteSet& set;
  // Also sent to Python as quote's safe characters, so a tab or line feed here would break the
  // input format.
  const char* marks;
};

const NamedClass cClasses[] = {
    {"Unreserved", URLEncoder::Unreserved(), "-_.!~*'()"},
    {"PChar", URLEncoder::PChar(), "-_.!~*'():@&=+$,"},
    {"PCharNoColon", URLEncoder::PCharNoColon(), "-_.!~*'()@&=+$,"},
    {"UricNoSlash", URLEncoder::UricNoSlash(), "-_.!~*'();?:@&=+$,"},
    {"Uric", URLEncoder::Uric(), "-_.!~*'();/?:@&=+$,"},
    {"Regname", URLEncoder::Regname(), "-_.!~*'()$,;:@&=+"},
    {"UserInfo", URLEncoder::UserInfo(), "-_.!~*'();:&=+$,"},
    {"RelSegment", URLEncoder::RelSegment(), "-_.!~*'();@&=+$,"},
    {"RelPChar", URLEncoder::RelPChar(), "-_.!~*'()@&=+$,"},
    {"RelSegmentPlusPercent", URLEncoder::RelSegmentPlusPercent(), "-_.!~*'();@&=+$,%"},
    {"RelPCharPlusPercent", URLEncoder::RelPCharPlusPercent(), "-_.!~*'()@&=+$,%"},
};

// Python writes hex digits in upper case and the encoder in lower case. Lowering both sides hides
// that, but also any change of case in plain letters.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

TEST(URLEncoderTest, EncodesByClass) {
  struct Case {
    const char* text;
    const ByteSet& set;
    const char* expected;
  } cases[] = {
      {"a b:c/d", URLEncoder::PChar(), "a%20b:c%2fd"},
      {"a b:c/d", URLEncoder::Uric(), "a%20b:c/d"},
      {"a b:c/d", URLEncoder::RelPChar(), "a%20b%3ac%2fd"},
      {"%41:b", URLEncoder::RelPCharPlusPercent(), "%41%3ab"},
      {"", URLEncoder::Uric(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(c.text, c.set), c.expected) << c.text;
  // One byte each for "a" and "b" and three for "%20".
  EXPECT_EQ(URLEncoder::EncodedLength("a b", URLEncoder::Uric()), 5u);
  EXPECT_EQ(URLEncoder::EncodedLength("", URLEncoder::Uric()), 0u);
}

TEST(URLEncoderTest, ResumesAnEscapeCutByAFullOutput) {
  unsigned char out[4];
  // Room for two of the three bytes of "%20": the space counts as taken, and the "0" waits in the
  // encoder for Flush.
  Buffer small(out, 2);
  URLEncoder encoder(URLEncoder::Uric());
  ConstBuffer in(ConstData(" "));
  encoder(in, small);
  EXPECT_EQ(MakeString(small.Written()), "%2");
  EXPECT_FALSE(encoder.IsFlushed());
  EXPECT_TRUE(in.AtEnd());
  Buffer rest(out + 2, 2);
  encoder.Flush(rest);
  EXPECT_EQ(MakeString(rest.Written()), "0");
  EXPECT_TRUE(encoder.IsFlushed());
}

TEST(URLEncoderTest, TakesNoByteWithoutRoomForItsFirstOutputByte) {
  unsigned char out[3];
  Buffer buffer(out, sizeof out);
  URLEncoder encoder(URLEncoder::Uric());
  ConstBuffer in(ConstData("ab "));
  encoder(in, buffer);
  // The space is taken because its "%" still fits, which leaves "20" pending.
  EXPECT_EQ(MakeString(buffer.Written()), "ab%");
  encoder(in, buffer);  // full: nothing more happens
  EXPECT_EQ(buffer.WrittenLength(), 3u);
}

TEST(URLEncoderTest, IsEncodedAcceptsPercentAndClassMembersOnly) {
  EXPECT_TRUE(URLEncoder::IsEncoded("", URLEncoder::PChar()));
  // "%" is accepted without a look at the two characters after it.
  EXPECT_TRUE(URLEncoder::IsEncoded("a%zz", URLEncoder::PChar()));
  EXPECT_FALSE(URLEncoder::IsEncoded("a b", URLEncoder::PChar()));
  EXPECT_FALSE(URLEncoder::IsEncoded("a/b", URLEncoder::PChar()));
}

// Each class holds exactly the letters, the digits and its marks.
TEST(URLEncoderTest, EachClassHoldsTheLettersDigitsAndItsMarks) {
  for (const NamedClass& c : cClasses) {
    SCOPED_TRACE(c.name);
    std::string marks(c.marks);
    for (int b = 0; b < 256; ++b) {
      bool alphanumeric = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
      bool expected = alphanumeric || (b != 0 && marks.find(static_cast<char>(b)) != std::string::npos);
      EXPECT_EQ(c.set.Contains(static_cast<unsigned char>(b)), expected) << "byte " << b;
    }
  }
}

// Every class against urllib.parse.quote with the class's marks as its safe characters,
// over every byte value and a batch of random texts.
TEST(URLEncoderTest, MatchesPythonQuoteForEveryClass) {
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(5);
  std::vector<std::string> texts;
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  texts.push_back(all);
  for (int i = 0; i < 50; ++i) {
    std::string text;
    size_t length = random() % 40;
    for (size_t j = 0; j < length; ++j) text += static_cast<char>(random() % 256);
    texts.push_back(text);
  }
  std::string input;
  std::vector<std::string> expected;
  for (const NamedClass& c : cClasses) {
    for (const std::string& text : texts) {
      // Hex keeps tabs and line feeds in the text from being read as separators. Each input line
      // must be matched by one expected entry, in the same order.
      input += std::string(c.marks) + "\t" + test_support::Hex(text) + "\n";
      expected.push_back(Encode(text, c.set));
    }
  }
  // The slice drops the empty item after the last line feed. An empty text prints an empty line,
  // which still has to count.
  std::string output = RunPython(
      "import sys, urllib.parse\n"
      "for line in open(sys.argv[1], encoding='latin-1').read().split('\\n')[:-1]:\n"
      "    marks, hexText = line.split('\\t')\n"
      "    print(urllib.parse.quote(bytes.fromhex(hexText), safe=marks))\n",
      input);
  std::vector<std::string> lines = SplitLines(output);
  // Stops here on a mismatch, since the loop below indexes both lists by the same number.
  ASSERT_EQ(lines.size(), expected.size());
  // There are 51 texts per class, so index 120 is 2 * 51 + 18: class 2 (PCharNoColon), text 18.
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(Lower(lines[i]), Lower(expected[i])) << i;
}
