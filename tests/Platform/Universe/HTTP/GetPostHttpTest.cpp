#include "Platform/Universe/HTTP/GetPostHttp.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Universe/Basics/UniqueHandles.h"
#include "tests/Platform/Universe/HTTP/HttpTestServer.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

// A 64-byte label is no DNS name, so the lookup fails before any query leaves.
const std::string cUnresolvableURL = "http://" + std::string(64, 'n') + ".invalid/";

using http_test::HttpTestServer;
using test_support::ReadWholeFile;

class CancelThrown {};
class ProgressThrown {};

// The callbacks are plain functions, so what they see and answer lives here; each test
// starts from a clean state.
std::mutex seenLock;
std::vector<std::string> messagesSeen;
std::vector<unsigned long> progressSeen;
std::atomic<unsigned long> lastProgress{0};
std::atomic<unsigned long> cancelAtProgress{0};  // 0: never
std::atomic<bool> cancelThrows{false};
std::atomic<bool> progressThrows{false};
std::atomic<int> cancelCalls{0};

bool RecordMessage(const char* text) {
  std::lock_guard<std::mutex> hold(seenLock);
  messagesSeen.push_back(text);
  return true;
}

bool RecordProgress(unsigned long done) {
  if (progressThrows && done > 0) throw ProgressThrown();
  {
    std::lock_guard<std::mutex> hold(seenLock);
    progressSeen.push_back(done);
  }
  lastProgress = done;
  return true;
}

bool Cancel() {
  ++cancelCalls;
  unsigned long at = cancelAtProgress;
  if (at == 0 || lastProgress < at) return false;
  if (cancelThrows) throw CancelThrown();
  return true;
}

bool RefuseMessage(const char*) { return false; }

class GetPostHttpTest : public test_support::ScratchFolderTest {
protected:
  void SetUp() override {
    std::lock_guard<std::mutex> hold(seenLock);
    messagesSeen.clear();
    progressSeen.clear();
    lastProgress = 0;
    cancelAtProgress = 0;
    cancelThrows = false;
    progressThrows = false;
    cancelCalls = 0;
  }

  int Get(const std::string& url, const std::string& out, HeaderHandler& hook) {
    return GetHttpWithProgress(url.c_str(), auth, out.c_str(), hook, &status, RecordProgress, RecordMessage, Cancel);
  }

  HttpTestServer server;
  AuthenticationHandler auth;
  int status = -1;
};

TEST_F(GetPostHttpTest, GetsIntoAFileWithTheHooksLinesAndReadsTheAnswer) {
  HeaderHandler hook(Stringy("Vantir VYRClient"));
  std::string out = Path("answer");
  ASSERT_EQ(Get(server.URL("/a/b"), out, hook), cHttpCompleted);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(hook.httpStatus, 200);
  std::string expected =
      "GET /a/b HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
      "User-Agent: (Vantir VYRClient 4.1.4.7)\r\n\r\n";
  EXPECT_EQ(ReadWholeFile(out), expected);
  EXPECT_EQ(hook.contentLength, static_cast<int64_t>(expected.size()));
  std::lock_guard<std::mutex> hold(seenLock);
  EXPECT_EQ(messagesSeen, (std::vector<std::string>{"Looking up server", "Connecting to server", "Sending request",
                                                    "Receiving data"}));
  EXPECT_EQ(progressSeen, std::vector<unsigned long>{0});
}

TEST_F(GetPostHttpTest, StoresEveryStatusesBodyAndHandsBackTheStatus) {
  HeaderHandler hook;
  std::string out = Path("missing");
  EXPECT_EQ(Get(server.URL("/missing"), out, hook), cHttpCompleted);
  EXPECT_EQ(status, 404);
  EXPECT_EQ(ReadWholeFile(out), "not here");
}

TEST_F(GetPostHttpTest, AnUnanswerableChallengeIsAnAuthenticationFailureWithItsBodyStored) {
  HeaderHandler hook;
  std::string out = Path("denied");
  EXPECT_EQ(Get(server.URL("/auth"), out, hook), cHttpAuthenticationFailed);
  EXPECT_EQ(status, 401);
  EXPECT_EQ(ReadWholeFile(out), "denied");

  auth.userName = "Aladdin";
  auth.password = "open sesame";
  ASSERT_EQ(Get(server.URL("/auth"), out, hook), cHttpCompleted);
  EXPECT_EQ(status, 200);
  EXPECT_NE(ReadWholeFile(out).find("\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"), std::string::npos);
}

TEST_F(GetPostHttpTest, ReportsLargeDownloadsProgressInSixtyFourBits) {
  HeaderHandler hook;
  std::string out = Path("bytes");
  ASSERT_EQ(Get(server.URL("/bytes/300000"), out, hook), cHttpCompleted);
  EXPECT_EQ(ReadWholeFile(out).size(), 300000u);
  std::lock_guard<std::mutex> hold(seenLock);
  ASSERT_FALSE(progressSeen.empty());
  EXPECT_EQ(progressSeen.front(), 0u);
  for (size_t i = 1; i < progressSeen.size(); ++i) EXPECT_GT(progressSeen[i], progressSeen[i - 1]);
  EXPECT_LT(progressSeen.back(), 300000u);
}

// The names in a folder, so that a staging file left behind would show.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  UniqueDir dir(opendir(folder.c_str()));
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(GetPostHttpTest, FailsCutShortAnswersAndUnwritableOutputLeavingTheOldFile) {
  HeaderHandler hook;
  test_support::WriteWholeFile(Path("cut"), "old");
  EXPECT_EQ(Get(server.URL("/cut"), Path("cut"), hook), cHttpReceiveFailed);
  EXPECT_EQ(ReadWholeFile(Path("cut")), "old");
  EXPECT_EQ(Get(server.URL("/huge"), Path("huge"), hook), cHttpReceiveFailed);
  EXPECT_EQ(hook.contentLength, 3000000000LL);
  EXPECT_EQ(Get(server.URL("/bigheader"), Path("big"), hook), cHttpReceiveFailed);
  EXPECT_EQ(Get(server.URL("/a"), Path("no-such-folder/out"), hook), cHttpOutputFileFailed);
  EXPECT_EQ(Entries(root), std::vector<std::string>{"cut"});

  // A write that fails midway fails the transfer: the process's file-size limit is
  // lowered for the one transfer (no fork: other tests' workers may still be winding
  // down), with SIGXFSZ ignored so the write fails with EFBIG.
  std::string url = server.URL("/bytes/100000"), out = Path("limited");
  test_support::WriteWholeFile(out, "old");
  struct rlimit previous {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  void (*previousHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {50000, previous.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  int code = Get(url, out, hook);
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(code, cHttpOutputFileFailed);
  EXPECT_EQ(ReadWholeFile(out), "old");
  EXPECT_EQ(Entries(root), (std::vector<std::string>{"cut", "limited"}));
}

TEST_F(GetPostHttpTest, RefusesUnsafeRequestsBeforeSendingAnything) {
  HeaderHandler hook;
  EXPECT_EQ(Get("", Path("x"), hook), cHttpBadURL);
  EXPECT_EQ(GetHttpWithProgress(nullptr, auth, "", hook, &status, nullptr, nullptr, nullptr), cHttpBadURL);
  EXPECT_EQ(Get("HTTP://127.0.0.1/", Path("x"), hook), cHttpNotHttpURL);
  EXPECT_EQ(Get(server.URL("/a b"), Path("x"), hook), cHttpBadURL);
  EXPECT_EQ(Get(server.URL("/a\r\nX: y"), Path("x"), hook), cHttpBadURL);
  EXPECT_EQ(Get("http://u:p@127.0.0.1:" + std::to_string(server.Port()) + "/", Path("x"), hook), cHttpBadURL);
  EXPECT_EQ(Get(server.URL("/" + std::string(4000, 'p')), Path("x"), hook), cHttpBadURL);

  for (const char* name : {"Agent\rX-Injected: 1", "Agent\nX-Injected: 1"}) {
    HeaderHandler badAgent{Stringy(name)};
    EXPECT_EQ(Get(server.URL("/a"), Path("x"), badAgent), cHttpBadURL) << name;
  }
  char value[64];
  EXPECT_EQ(GetHttpWithHeaders(server.URL("/a").c_str(), Path("x").c_str(), "x:", value, sizeof value, &status,
                               "X-A: 1\r\n\r\nGET /smuggled HTTP/1.0\r\n", nullptr),
            cHttpBadURL);
  EXPECT_EQ(GetHttpWithHeaders(server.URL("/a").c_str(), Path("x").c_str(), "x:", value, sizeof value, &status,
                               "X-A: 1", nullptr),
            cHttpBadURL);
  EXPECT_NE(access(Path("x").c_str(), F_OK), 0);  // no exchange got as far as its output file
}

TEST_F(GetPostHttpTest, PostsAFileInPiecesAndCapturesTheNamedField) {
  std::string body;
  for (int i = 0; i < 10000; ++i) body += static_cast<char>('a' + i * 7 % 26);
  std::string postFile = Path("post"), answer = Path("answer");
  test_support::WriteWholeFile(postFile, body);
  HeaderHandler hook(Stringy("Vantir VYRClient"));
  ASSERT_EQ(PostHttpWithProgress(server.URL("/post").c_str(), auth, postFile.c_str(), answer.c_str(), hook, &status,
                                 RecordProgress, RecordMessage, Cancel),
            cHttpCompleted);
  EXPECT_EQ(status, 200);
  std::string head = ReadWholeFile(answer);
  EXPECT_EQ(head,
            "POST /post HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Length: 10000\r\nHost: 127.0.0.1\r\n"
            "Accept: */*\r\nUser-Agent: (Vantir VYRClient 4.1.4.7)\r\n\r\n");
  {
    std::lock_guard<std::mutex> hold(seenLock);
    EXPECT_EQ(progressSeen, (std::vector<unsigned long>{4096, 8192, 10000}));
    EXPECT_EQ(messagesSeen,
              (std::vector<std::string>{"Looking up server", "Connecting to server", "Sending request", "Sending data",
                                        "Sending data", "Sending data", "Waiting for response"}));
  }

  // The server's digest of what it received, against sha1sum's of the file.
  char value[16];
  ASSERT_EQ(PostHttp(server.URL("/post").c_str(), postFile.c_str(), nullptr, "x-body-sha1:", value, sizeof value,
                     &status, nullptr),
            cHttpCompleted);
  std::string digest = peer_process::RunCapture("sha1sum " + postFile).substr(0, 40);
  EXPECT_EQ(std::string(value), digest.substr(0, sizeof value - 1));
  char whole[64];
  ASSERT_EQ(PostHttp(server.URL("/post").c_str(), postFile.c_str(), nullptr, "x-body-sha1:", whole, sizeof whole,
                     &status, nullptr),
            cHttpCompleted);
  EXPECT_EQ(std::string(whole), digest);
  ASSERT_EQ(PostHttp(server.URL("/post").c_str(), postFile.c_str(), nullptr, "x-vyr-upload-result:", whole,
                     sizeof whole, &status, nullptr),
            cHttpCompleted);
  EXPECT_STREQ(whole, "stored 10000");
  ASSERT_EQ(PostHttp(server.URL("/post").c_str(), postFile.c_str(), nullptr, "x-absent:", whole, sizeof whole, &status,
                     nullptr),
            cHttpCompleted);
  EXPECT_STREQ(whole, "");
}

TEST_F(GetPostHttpTest, APostOfAMissingFileSendsNothing) {
  char value[8];
  int before = -1;
  {
    HeaderHandler hook;
    ASSERT_EQ(Get(server.URL("/connections"), Path("count"), hook), cHttpCompleted);
    before = std::stoi(ReadWholeFile(Path("count")));
  }
  EXPECT_EQ(PostHttp(server.URL("/post").c_str(), Path("absent").c_str(), nullptr, "x:", value, sizeof value, &status,
                     nullptr),
            cHttpThreadFailed);
  HeaderHandler hook;
  ASSERT_EQ(Get(server.URL("/connections"), Path("count"), hook), cHttpCompleted);
  EXPECT_EQ(std::stoi(ReadWholeFile(Path("count"))), before + 1);
}

TEST_F(GetPostHttpTest, TheRequestHeaderTextReplacesTheUserAgentLine) {
  char value[64];
  std::string out = Path("echo");
  ASSERT_EQ(GetHttpWithHeaders(server.URL("/a").c_str(), out.c_str(), "content-length:", value, sizeof value, &status,
                               "X-Vyr: 1\r\nUser-Agent: other\r\n", nullptr),
            cHttpCompleted);
  std::string echoed = ReadWholeFile(out);
  EXPECT_EQ(echoed,
            "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
            "X-Vyr: 1\r\nUser-Agent: other\r\n\r\n");
  EXPECT_EQ(std::string(value), std::to_string(echoed.size()));

  ASSERT_EQ(GetHttp(server.URL("/a").c_str(), out.c_str(), "x:", value, sizeof value, &status, nullptr),
            cHttpCompleted);
  EXPECT_NE(ReadWholeFile(out).find("\r\nUser-Agent: Vantir GetPostHTTP\r\n\r\n"), std::string::npos);
}

TEST_F(GetPostHttpTest, ACancelInTheBodyWakesTheWorkerAndLeavesTheOldFile) {
  HeaderHandler hook;
  std::string out = Path("slow");
  test_support::WriteWholeFile(out, "old");
  cancelAtProgress = 1000;
  EXPECT_EQ(Get(server.URL("/slow"), out, hook), cHttpCancelled);
  EXPECT_GE(lastProgress, 1000u);
  EXPECT_GT(cancelCalls, 0);
  EXPECT_EQ(ReadWholeFile(out), "old");
  EXPECT_EQ(Entries(root), std::vector<std::string>{"slow"});
}

TEST_F(GetPostHttpTest, AWholeAnswerReplacesTheOldFile) {
  HeaderHandler hook;
  std::string out = Path("whole");
  test_support::WriteWholeFile(out, std::string(100000, 'o'));
  ASSERT_EQ(Get(server.URL("/missing"), out, hook), cHttpCompleted);
  EXPECT_EQ(ReadWholeFile(out), "not here");
  EXPECT_EQ(Entries(root), std::vector<std::string>{"whole"});
}

TEST_F(GetPostHttpTest, AThrowingCancelOrProgressReachesTheCaller) {
  HeaderHandler hook;
  cancelAtProgress = 1000;
  cancelThrows = true;
  EXPECT_THROW(Get(server.URL("/slow"), Path("slow"), hook), CancelThrown);

  SetUp();
  progressThrows = true;
  EXPECT_THROW(Get(server.URL("/bytes/100000"), Path("bytes"), hook), ProgressThrown);

  // After both, the client still works.
  SetUp();
  EXPECT_EQ(Get(server.URL("/a"), Path("a"), hook), cHttpCompleted);
}

TEST_F(GetPostHttpTest, AMessageCallbackThatAnswersFalseCancels) {
  HeaderHandler hook;
  EXPECT_EQ(GetHttpWithProgress(server.URL("/a").c_str(), auth, Path("a").c_str(), hook, &status, nullptr,
                                RefuseMessage, nullptr),
            cHttpCancelled);
}

TEST_F(GetPostHttpTest, FailedLookupsAndConnectionsHaveTheirCodes) {
  HeaderHandler hook;
  EXPECT_EQ(Get(cUnresolvableURL.c_str(), Path("x"), hook), cHttpLookupFailed);
  EXPECT_EQ(Get("http://127.0.0.1:1/", Path("x"), hook), cHttpConnectFailed);
  EXPECT_EQ(Get("http:///path", Path("x"), hook), cHttpThreadFailed);  // no host to go to
}

TEST_F(GetPostHttpTest, GoesThroughAProxyWithTheAbsoluteURL) {
  HeaderHandler hook;
  auth.proxyHost = "127.0.0.1";
  auth.proxyPort = server.Port();
  ASSERT_EQ(Get("http://relay.test:8080/a", Path("proxied"), hook), cHttpCompleted);
  EXPECT_EQ(ReadWholeFile(Path("proxied"))
                .rfind("GET http://relay.test:8080/a HTTP/1.0\r\n"
                       "Proxy-Connection: Keep-Alive\r\nHost: relay.test\r\n",
                       0),
            0u);
}

}  // namespace
