#include "Platform/Universe/HTTP/HttpGet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Platform/Universe/HTTP/HttpTestServer.h"
#include "tests/Platform/Universe/HTTP/ProxyPeer.h"
#include "tests/TestSupport/NginxServer.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

// A 64-byte label is no DNS name, so the lookup fails before any query leaves.
const std::string cUnresolvableURL = "http://" + std::string(64, 'n') + ".invalid/";

using http_test::HttpTestServer;

class StopRequested {};

class GetHandler : public HttpHandlerBase {
public:
  explicit GetHandler(std::string url) : url(std::move(url)) {}

  const char* GetRequestURL() const override { return url.c_str(); }
  void ProcessRequestHeader(Stringy& request) override {
    ++requests;
    request += extraLines.c_str();
  }
  void ProcessResponseHeader(const char* text) override { header = text; }
  void SetStatusCode(int code) override { status = code; }
  void SetContentLength(unsigned long length) override { contentLength = static_cast<long long>(length); }
  void SetHeadersComplete() override { headersComplete = true; }
  void ReceiveStart() override { calls += "start "; }
  void Receive(const char* bytes, unsigned long count) override { body.append(bytes, count); }
  void ReceiveEnd() override { calls += "end "; }
  void ProgressSetMessage(const char* text) override { messages.push_back(text); }
  void GetStop() override {
    ++stops;
    if (stopAfterBody > 0 && body.size() >= stopAfterBody) throw StopRequested();
  }

  std::string url;
  std::string extraLines;
  size_t stopAfterBody = 0;
  int requests = 0;
  int status = 0;
  long long contentLength = -1;
  bool headersComplete = false;
  std::string header, body, calls;
  std::vector<std::string> messages;
  int stops = 0;
};

const TimeInterval cTimeout = TimeInterval::Second() * 60;

class HttpGetTest : public ::testing::Test {
protected:
  void Get(GetHandler& handler) { HttpGet(handler, auth, cTimeout); }
  int Connections() {
    GetHandler count(server.URL("/connections"));
    AuthenticationHandler none;
    HttpGet(count, none, cTimeout);
    return std::stoi(count.body);
  }

  HttpTestServer server;
  AuthenticationHandler auth;
};

TEST_F(HttpGetTest, SendsTheDocumentedRequestAndDeliversTheAnswer) {
  ASSERT_GT(server.Port(), 0);
  GetHandler handler(server.URL("/a/b"));
  handler.extraLines = "User-Agent: (Vantir VYRClient 4.1.4.7)\r\n";
  Get(handler);
  // The server answers this path with the request's own bytes.
  EXPECT_EQ(handler.body,
            "GET /a/b HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
            "User-Agent: (Vantir VYRClient 4.1.4.7)\r\n\r\n");
  EXPECT_EQ(handler.status, 200);
  EXPECT_EQ(handler.contentLength, static_cast<long long>(handler.body.size()));
  EXPECT_TRUE(handler.headersComplete);
  EXPECT_EQ(handler.header.rfind("http/1.0 200 ok\r", 0), 0u) << handler.header;
  EXPECT_EQ(handler.calls, "start end ");
  EXPECT_EQ(handler.messages,
            (std::vector<std::string>{"Looking up server", "Connecting to server", "Sending request"}));
}

TEST_F(HttpGetTest, RequestsTheRootWhenTheURLHasNoPath) {
  GetHandler handler(server.Base());
  Get(handler);
  EXPECT_EQ(handler.body.rfind("GET / HTTP/1.0\r\n", 0), 0u) << handler.body;
}

TEST_F(HttpGetTest, GoesThroughAProxyWithTheAbsoluteURL) {
  struct Case {
    const char* url;
    const char* requestLine;
    const char* hostLine;
  } cases[] = {
      {"http://relay.test/a", "GET http://relay.test/a HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n",
       "Host: relay.test\r\n"},
      {"http://relay.test:8080/a", "GET http://relay.test:8080/a HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n",
       "Host: relay.test\r\n"},
      {"http://relay.test:0/a", "GET http://relay.test/a HTTP/1.0\r\n", "Host: relay.test\r\n"},
      {"http://relay.test:65536/a", "GET http://relay.test/a HTTP/1.0\r\n", "Host: relay.test\r\n"},
  };
  // The server stands in for the proxy; relay.test itself is never resolved.
  std::string proxy = "127.0.0.1";
  auth.proxyHost = proxy.c_str();
  auth.proxyPort = server.Port();
  for (const Case& c : cases) {
    GetHandler handler(c.url);
    Get(handler);
    EXPECT_EQ(handler.body.rfind(c.requestLine, 0), 0u) << handler.body;
    EXPECT_NE(handler.body.find(c.hostLine), std::string::npos) << handler.body;
  }
}

TEST_F(HttpGetTest, AnswersAServerChallengeOnceAndFailsASecond) {
  auth.userName = "Aladdin";
  auth.password = "open sesame";
  GetHandler handler(server.URL("/auth"));
  Get(handler);
  EXPECT_EQ(handler.status, 200);
  EXPECT_EQ(handler.requests, 2);
  EXPECT_NE(handler.body.find("\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"), std::string::npos);

  auth.password = "wrong";
  GetHandler refused(server.URL("/auth"));
  EXPECT_THROW(Get(refused), Http_err_AuthenticationFailed);
  EXPECT_EQ(refused.requests, 2);
  // No handler call for either 401 answer.
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.body, "");
}

TEST_F(HttpGetTest, FailsAChallengeWithoutCredentialsWithoutAnyAnswerCall) {
  GetHandler handler(server.URL("/auth"));
  EXPECT_THROW(Get(handler), Http_err_AuthenticationFailed);
  EXPECT_EQ(handler.requests, 1);
  EXPECT_FALSE(handler.headersComplete);
  EXPECT_EQ(handler.calls, "");
}

TEST_F(HttpGetTest, AnswersARealProxysChallenge) {
  test_support::ScratchFolder folder;
  http_test::ProxyPeer proxy(folder.Root());
  ASSERT_GT(proxy.Port(), 0) << "tinyproxy did not start";
  auth.proxyHost = "127.0.0.1";
  auth.proxyPort = proxy.Port();
  auth.proxyUserName = http_test::cProxyUser;
  auth.proxyPassword = http_test::cProxyPassword;
  GetHandler handler(server.URL("/a"));
  Get(handler);
  EXPECT_EQ(handler.status, 200);
  EXPECT_EQ(handler.requests, 2);
  // The proxy takes its own credentials off before it forwards the request.
  EXPECT_EQ(handler.body.rfind("GET /a HTTP/1.", 0), 0u) << handler.body;

  auth.proxyPassword = "wrong";
  GetHandler refused(server.URL("/a"));
  EXPECT_THROW(Get(refused), Http_err_AuthenticationFailed);
}

TEST_F(HttpGetTest, HandsEveryOtherStatusToTheHandler) {
  GetHandler handler(server.URL("/missing"));
  Get(handler);
  EXPECT_EQ(handler.status, 404);
  EXPECT_EQ(handler.body, "not here");
}

TEST_F(HttpGetTest, ReadsAnAnswerWithoutLengthUntilTheClose) {
  GetHandler handler(server.URL("/nolength"));
  Get(handler);
  EXPECT_EQ(handler.contentLength, -1);
  EXPECT_EQ(handler.body.rfind("GET /nolength HTTP/1.0\r\n", 0), 0u);
  EXPECT_EQ(handler.calls, "start end ");
}

TEST_F(HttpGetTest, ParsesHeadersThatArriveInPieces) {
  GetHandler bytewise(server.URL("/bytewise"));
  Get(bytewise);
  EXPECT_EQ(bytewise.body, "bytewise body");
  EXPECT_NE(bytewise.header.find("x-kind: one byte at a time\r"), std::string::npos);
  // Cuts inside the status line, at line ends, and around the CR and LF of the blank line.
  for (int at : {1, 16, 17, 30, 52, 53, 54}) {
    GetHandler split(server.URL("/split/" + std::to_string(at)));
    Get(split);
    EXPECT_EQ(split.body, "split body") << at;
    EXPECT_EQ(split.status, 200) << at;
  }
}

TEST_F(HttpGetTest, FailsCutAndOverLongAnswers) {
  GetHandler cut(server.URL("/cut"));
  EXPECT_THROW(Get(cut), Http_err_SHORT_RESPONSE);
  EXPECT_EQ(cut.body, std::string(50, 'c'));
  EXPECT_EQ(cut.calls, "start ");

  GetHandler huge(server.URL("/huge"));
  EXPECT_THROW(Get(huge), Http_err_SHORT_RESPONSE);
  EXPECT_EQ(huge.contentLength, 3000000000LL);

  GetHandler bigHeader(server.URL("/bigheader"));
  EXPECT_THROW(Get(bigHeader), Http_err_SOCKET_RECEIVE);
  EXPECT_FALSE(bigHeader.headersComplete);

  GetHandler quiet(server.URL("/noheader"));
  EXPECT_NO_THROW(Get(quiet));
  EXPECT_EQ(quiet.status, 0);
}

TEST_F(HttpGetTest, RefusesUnsafeURLsBeforeConnecting) {
  struct Case {
    std::string url;
    bool protocol;
  } cases[] = {
      {"", false},
      {"HTTP://127.0.0.1/", true},
      {"ftp://127.0.0.1/", true},
      {server.URL("/a b"), false},
      {server.URL("/a\r\nX-Injected: 1"), false},
      {server.URL("/a\tb"), false},
      {server.URL("/a\x7f"), false},
      {"http://u:p@127.0.0.1:" + std::to_string(server.Port()) + "/", false},
      {server.URL("/" + std::string(4000, 'p')), false},
  };
  int before = Connections();
  for (const Case& c : cases) {
    GetHandler handler(c.url);
    if (c.protocol)
      EXPECT_THROW(Get(handler), Http_err_PROTOCOL) << c.url;
    else
      EXPECT_THROW(Get(handler), Http_err_BAD_URL) << c.url;
  }
  // Only the over-long path connected (its length is checked once connected), and it sent
  // nothing; the second count is a connection of its own.
  EXPECT_EQ(Connections(), before + 2);
}

TEST_F(HttpGetTest, RefusesHandlerLinesThatAreNotWholeHeaderLines) {
  // A blank line among them would end the header early and start a second request.
  for (const char* lines : {"X-A: 1", "X-A: 1\n", "X-A: 1\r\nX-B\r: 2\r\n", "X-A: 1\r\n\r\nGET / HTTP/1.0\r\n"}) {
    GetHandler handler(server.URL("/a"));
    handler.extraLines = lines;
    EXPECT_THROW(Get(handler), Http_err_BAD_URL) << lines;
  }
  GetHandler whole(server.URL("/a"));
  whole.extraLines = "X-A: 1\r\nX-B: 2\r\n";
  Get(whole);
  EXPECT_NE(whole.body.find("\r\nX-A: 1\r\nX-B: 2\r\n\r\n"), std::string::npos);
}

TEST_F(HttpGetTest, FailsNamesThatDoNotResolveAndRefusedConnections) {
  GetHandler unknown(cUnresolvableURL.c_str());
  EXPECT_THROW(Get(unknown), Http_err_BAD_SERVERNAME);

  // Nothing listens on port 1 of the loopback address.
  GetHandler refused("http://127.0.0.1:1/");
  EXPECT_THROW(Get(refused), Http_err_SOCKET_CONNECT);
}

TEST_F(HttpGetTest, AHandlersStopPassesThroughAndEndsTheTransfer) {
  GetHandler handler(server.URL("/slow"));
  handler.stopAfterBody = 1000;
  EXPECT_THROW(Get(handler), StopRequested);
  EXPECT_GE(handler.body.size(), 1000u);
  EXPECT_LT(handler.body.size(), 100000000u);
  // The next request still works: nothing was left behind.
  GetHandler next(server.URL("/a"));
  Get(next);
  EXPECT_EQ(next.status, 200);
}

// A resumed download asks nginx for the rest of a file in the agent's own header form.
TEST(HttpGetNginx, DeliversTheRangeAResumeAsksFor) {
  const test_support::ScratchFolder scratch;
  std::string file(300000, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 7919) >> 3);
  ASSERT_TRUE(test_support::WriteWholeFile(scratch.Root() + "/f", file));
  test_support::NginxServer nginx(scratch.Root());
  ASSERT_GT(nginx.Port(), 0);

  struct Case {
    const char* range;
    int status;
    size_t first;
    const char* contentRange;
  } cases[] = {
      {"Range:bytes=0-\r\n", 206, 0, "content-range: bytes 0-299999/300000"},
      {"Range:bytes=123456-\r\n", 206, 123456, "content-range: bytes 123456-299999/300000"},
      {"", 200, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    GetHandler handler(nginx.URL("/f"));
    handler.extraLines = c.range;
    AuthenticationHandler none;
    HttpGet(handler, none, cTimeout);
    EXPECT_EQ(handler.status, c.status);
    EXPECT_TRUE(handler.body == file.substr(c.first)) << handler.body.size() << " bytes";
    if (c.contentRange) {
      EXPECT_NE(handler.header.find(c.contentRange), std::string::npos) << handler.header;
    }
  }
  const std::vector<std::string> requests = nginx.WaitForRequests(3);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1], "GET /f HTTP/1.0|bytes=123456-|206|176544");
}

}  // namespace
