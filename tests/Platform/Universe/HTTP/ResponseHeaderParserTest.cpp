#include "Platform/Universe/HTTP/ResponseHeaderParser.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Universe/HTTP/HttpGet.h"

namespace {

constexpr char cAnswer[] =
    "HTTP/1.0 200 OK\r\n"
    "Content-Length:12\r\n"
    "WWW-Authenticate:   Basic realm=\"Vyr\"\r\n"
    "Proxy-Authenticate: Basic realm=\"p\"\r\n"
    "X-Mixed: AbC\r\n"
    "\r\n"
    "hello, world";

TEST(ResponseHeaderParserTest, ReadsStatusLengthChallengesAndLowerCasedText) {
  ResponseHeaderParser parser;
  std::string answer = cAnswer;
  size_t used = parser.Feed(answer.data(), answer.size());
  ASSERT_TRUE(parser.Complete());
  EXPECT_FALSE(parser.Failed());
  // The parser stops at the CR of the blank line; the LF that follows is the body's to drop.
  EXPECT_EQ(answer.substr(used), "\nhello, world");
  EXPECT_TRUE(parser.EndedWithCR());
  EXPECT_EQ(parser.Status(), 200);
  EXPECT_TRUE(parser.LengthSeen());
  EXPECT_EQ(parser.ContentLength(), 12);
  // Each stored line ends with the one CR that ended it; the challenge keeps it too.
  EXPECT_EQ(parser.Text(),
            "http/1.0 200 ok\rcontent-length:12\rwww-authenticate:   basic realm=\"vyr\"\r"
            "proxy-authenticate: basic realm=\"p\"\rx-mixed: abc\r");
  EXPECT_STREQ(parser.ServerChallenge(), "Basic realm=\"Vyr\"\r");
  EXPECT_STREQ(parser.ProxyChallenge(), "Basic realm=\"p\"\r");
}

TEST(ResponseHeaderParserTest, EndsHeaderOnEveryKindOfBlankLine) {
  struct Case {
    const char* answer;
    bool endedWithCR;
    const char* text;
  } cases[] = {
      {"HTTP/1.0 204 x\n\nB", false, "http/1.0 204 x\n"},
      {"HTTP/1.0 204 x\r\rB", true, "http/1.0 204 x\r"},
      {"HTTP/1.0 204 x\n\rB", true, "http/1.0 204 x\n"},
      {"HTTP/1.0 204 x\r\n\nB", false, "http/1.0 204 x\r"},
  };
  for (const Case& c : cases) {
    ResponseHeaderParser parser;
    std::string answer = c.answer;
    size_t used = parser.Feed(answer.data(), answer.size());
    ASSERT_TRUE(parser.Complete()) << c.answer;
    EXPECT_EQ(answer.substr(used), "B") << c.answer;
    EXPECT_EQ(parser.EndedWithCR(), c.endedWithCR) << c.answer;
    EXPECT_EQ(parser.Text(), c.text) << c.answer;
    EXPECT_EQ(parser.Status(), 204);
  }
}

TEST(ResponseHeaderParserTest, ReadsStatusOnlyFromAnHttpFirstLine) {
  ResponseHeaderParser notHttp;
  std::string answer = "ICY 200 OK\r\nX: HTTP/1.0 302\r\n\r\n";
  notHttp.Feed(answer.data(), answer.size());
  ASSERT_TRUE(notHttp.Complete());
  EXPECT_EQ(notHttp.Status(), 0);
  EXPECT_FALSE(notHttp.LengthSeen());
}

TEST(ResponseHeaderParserTest, ReadsSignedLengthsOnlyWhenAsked) {
  std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n";
  ResponseHeaderParser digits, signedNumbers(ResponseHeaderParser::Numbers::signedDecimal);
  digits.Feed(answer.data(), answer.size());
  signedNumbers.Feed(answer.data(), answer.size());
  EXPECT_EQ(digits.ContentLength(), 0);
  EXPECT_EQ(signedNumbers.ContentLength(), -5);
  EXPECT_TRUE(digits.LengthSeen() && signedNumbers.LengthSeen());
}

TEST(ResponseHeaderParserTest, HoldsLengthsBeyondThirtyTwoBitsAndFailsPastSixtyThree) {
  std::string large = "HTTP/1.0 200 OK\r\nContent-Length: 3000000000\r\n\r\n";
  ResponseHeaderParser parser;
  parser.Feed(large.data(), large.size());
  EXPECT_EQ(parser.ContentLength(), 3000000000LL);
  EXPECT_FALSE(parser.Failed());

  for (const char* answer :
       {"HTTP/1.0 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n", "HTTP/1.0 99999999999 OK\r\n\r\n"}) {
    ResponseHeaderParser tooLarge;
    std::string text = answer;
    tooLarge.Feed(text.data(), text.size());
    EXPECT_TRUE(tooLarge.Failed()) << answer;
  }
}

TEST(ResponseHeaderParserTest, FailsOnceTheHeaderOutgrowsItsLimit) {
  std::string answer = "HTTP/1.0 200 OK\r\n";
  while (answer.size() <= 2 * cResponseHeaderLimit) answer += "X-Filler: " + std::string(100, 'f') + "\r\n";
  ResponseHeaderParser parser;
  parser.Feed(answer.data(), answer.size());
  EXPECT_TRUE(parser.Failed());
  EXPECT_FALSE(parser.Complete());
  EXPECT_LE(parser.Text().size(), cResponseHeaderLimit);
}

TEST(ResponseHeaderParserTest, CutsAChallengeAtItsBuffer) {
  std::string answer = "HTTP/1.0 401 x\r\nWWW-Authenticate: Basic " + std::string(2000, 'r') + "\r\n\r\n";
  ResponseHeaderParser parser;
  parser.Feed(answer.data(), answer.size());
  ASSERT_TRUE(parser.Complete());
  EXPECT_EQ(std::string(parser.ServerChallenge()).size(), cAuthorizationTextSize - 1);
}

// Records every handler call as a line of text.
class RecordingHandler : public HttpHandlerBase {
public:
  const char* GetRequestURL() const override { return ""; }
  void ProcessRequestHeader(Stringy&) override {}
  void ProcessResponseHeader(const char* header) override { calls += "header[" + std::string(header) + "]\n"; }
  void SetStatusCode(int status) override { calls += "status " + std::to_string(status) + "\n"; }
  void SetContentLength(unsigned long length) override { calls += "length " + std::to_string(length) + "\n"; }
  void SetHeadersComplete() override { calls += "complete\n"; }
  void ReceiveStart() override { calls += "start\n"; }
  void Receive(const char* bytes, unsigned long count) override { body.append(bytes, count); }
  void ReceiveEnd() override { calls += "end\n"; }
  void ProgressSetMessage(const char*) override {}
  void GetStop() override {}

  std::string calls;
  std::string body;
};

// Feeds the answer in two pieces split at `at` and returns what the handler saw.
std::string ReadSplit(const std::string& answer, size_t at) {
  RecordingHandler handler;
  HttpAnswerReader reader(handler);
  bool ended = reader.Feed(answer.data(), at);
  if (!ended) ended = reader.Feed(answer.data() + at, answer.size() - at);
  if (ended)
    reader.End();
  else
    reader.PeerClosed();
  return handler.calls + "body[" + handler.body + "]";
}

TEST(HttpAnswerReaderTest, EverySplitOfAnAnswerGivesTheSameCalls) {
  for (const std::string& answer : {std::string(cAnswer), std::string("HTTP/1.0 200 OK\nX-A: b\n\nbody without length"),
                                    std::string("HTTP/1.0 200 OK\r\n\r\n\nstarts with LF")}) {
    std::string whole = ReadSplit(answer, answer.size());
    EXPECT_NE(whole.find("complete\nstart\n"), std::string::npos) << whole;
    for (size_t at = 0; at <= answer.size(); ++at) EXPECT_EQ(ReadSplit(answer, at), whole) << "split at " << at;
  }
  EXPECT_EQ(ReadSplit(cAnswer, 0),
            "status 200\nlength 12\nheader[http/1.0 200 ok\rcontent-length:12\rwww-authenticate:   basic "
            "realm=\"vyr\"\rproxy-authenticate: basic realm=\"p\"\rx-mixed: abc\r]\ncomplete\nstart\nend\n"
            "body[hello, world]");
}

TEST(HttpAnswerReaderTest, DropsOnlyTheBlankLinesOwnLF) {
  // The blank line ends with LF alone, so the body's own leading LF stays.
  std::string answer = "HTTP/1.0 200 OK\n\n\nbody";
  EXPECT_EQ(ReadSplit(answer, answer.size()).substr(ReadSplit(answer, answer.size()).find("body[")), "body[\nbody]");
}

TEST(HttpAnswerReaderTest, ChallengedAnswersReachNoHandlerCall) {
  std::string answer = "HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 6\r\n\r\ndenied";
  EXPECT_EQ(ReadSplit(answer, 10), "body[]");
}

TEST(HttpAnswerReaderTest, DeliversTheWholeChunkThatPassesTheLength) {
  std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n0123456789";
  RecordingHandler handler;
  HttpAnswerReader reader(handler);
  EXPECT_TRUE(reader.Feed(answer.data(), answer.size()));
  EXPECT_EQ(handler.body, "0123456789");
}

TEST(HttpAnswerReaderTest, ACloseBeforeTheLengthIsAShortResponseAndBeforeTheHeaderIsQuiet) {
  RecordingHandler handler;
  HttpAnswerReader cut(handler);
  std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 3000000000\r\n\r\nabc";
  EXPECT_FALSE(cut.Feed(answer.data(), answer.size()));
  EXPECT_THROW(cut.PeerClosed(), Http_err_SHORT_RESPONSE);

  RecordingHandler quiet;
  HttpAnswerReader early(quiet);
  std::string partial = "HTTP/1.0 200 OK\r\nContent-";
  EXPECT_FALSE(early.Feed(partial.data(), partial.size()));
  EXPECT_NO_THROW(early.PeerClosed());
  EXPECT_EQ(quiet.calls, "");
}

}  // namespace
