#include "Platform/Universe/HTTP/Transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/HTTP/GetPostHttp.h"
#include "Platform/Universe/URLs/URL.h"
#include "tests/Platform/Universe/HTTP/HttpTestServer.h"
#include "tests/Platform/Universe/HTTP/TransferGrace.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

using http_test::HttpTestServer;
using test_support::ReadWholeFile;

std::string Text(const Stringy& s) { return s.GetText(); }

TEST(TransportStatusTest, EveryCodeHasItsFixedText) {
  const char* texts[] = {
      "Success.",
      "Unexpected remote directory listing error.",
      "Invalid URL.",
      "Undefined error condition.",
      "User interupted process.",
      "Expected a directory listing. The 'location' in the masthead may be a web site.",
      "Unable to copy file from directory site.",
      "Unable to create the site.",
      "Server is not available, try again later.",
      "Server reports that authentication failed.",
      "Server reports that the location does not exist.",
      "Transport reports unknown failure",
      "Transport reports unknown failure",
      "Transport reports unknown failure",
      "Local directory creation error.",
      "Unable to delete or move file during site synchronization.",
      "Server returning old data, try again later.",
      "Content checksum error.",
      "Vantir could not verify the authenticity of the site content.",
      "The signer's credentials have been revoked.",
      "Active action prevents gather.",
      "Action parsing error.",
      "Unable to open/write/read local file.",
      "General transport failure.",
  };
  for (int code = 0; code < 24; ++code) {
    TransportStatus status(code);
    EXPECT_EQ(Text(status.TransportStatusCodeAsText()), texts[code]) << code;
    EXPECT_EQ(status.Recoverable(), code == 0 || code == 10 || code == 17) << code;
    EXPECT_EQ(status.GetSuccess(), code == 0);
    EXPECT_EQ(status.GetUserCanceled(), code == 4);
  }
  for (int code : {-1, 24, 1000}) EXPECT_EQ(Text(TransportStatus(code).GetText()), "Unknown Error Condition");
}

TEST(TransportStatusTest, MakesItsTextsAndFactories) {
  EXPECT_EQ(Text(TransportStatus(10, "http://h/x").GetText()),
            "Server reports that the location does not exist.\r\nhttp://h/x");
  EXPECT_EQ(Text(TransportStatus(10, "").GetText()), "Server reports that the location does not exist.");
  EXPECT_EQ(TransportStatus().Code(), 3);
  EXPECT_EQ(Text(TransportStatus(22, FileLocation("/var/tmp/f")).TransportStatusHelperText()), "/var/tmp/f");

  struct Case {
    TransportStatus status;
    int code;
    const char* helper;
  } cases[] = {
      {TransportStatus::Success(), 0, ""},
      {TransportStatus::UserCanceled(), 4, ""},
      {TransportStatus::CopyFailed(FileLocation("/a/b"), FileLocation("/c")), 6, "Copying from /a/b to /c"},
      {TransportStatus::ObjectNotFound("n"), 10, "n"},
      {TransportStatus::ObjectNotComplete("c"), 1, "c"},
      {TransportStatus::CreateSiteFailed("s"), 7, "s"},
      {TransportStatus::OldFileList("o"), 16, "o"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.Code(), c.code);
    EXPECT_EQ(Text(c.status.TransportStatusHelperText()), c.helper);
  }
  TransportStatus copy = cases[2].status;
  EXPECT_EQ(Text(copy.GetText()), "Unable to copy file from directory site.\r\nCopying from /a/b to /c");
}

TEST(TransportStatusTest, MapsEveryResultCode) {
  struct Case {
    int result;
    int httpStatus;
    const char* url;
    int code;
    const char* helper;
  } cases[] = {
      {0, 200, "http://h/a", 0, "http://h/a"},
      {0, 404, "http://h/a", 23, "'http://h/a' http failure code 404"},
      {0, 0, "http://h/a", 23, "'http://h/a' http failure code 0"},
      {-100, 200, "http://h/a", 4, ""},
      {-20, 0, "", 2, "missing url"},
      {-20, 0, "http://h/a b", 2, "http://h/a b"},
      {-2, 0, "ftp://h/", 2, "ftp://h/"},
      {-30, 401, "http://h/a", 9, "http://h/a"},
      {-1, 0, "http://h/", 23, "winsock error -1"},
      {-3, 0, "http://h/", 23, "winsock error -3"},
      {-10, 0, "http://h/", 23, "winsock error -10"},
      {-13, 0, "http://h/", 23, "winsock error -13"},
      {-21, 0, "http://h/", 23, "winsock error -21"},
      {-101, 0, "http://h/", 23, "winsock error -101"},
      {-22, 0, "http://h/", 13, "winsock error -22"},
      {-23, 0, "http://h/", 13, "winsock error -23"},
      {-14, 0, "http://h/", 13, "winsock error -14"},
      // A user part never reaches a text.
      {0, 200, "http://user:secret@h/a", 0, "http://h/a"},
      {0, 500, "http://user:secret@h:81/a", 23, "'http://h:81/a' http failure code 500"},
  };
  for (const Case& c : cases) {
    TransportStatus status = TransportStatusOfResult(c.result, c.httpStatus, c.url);
    EXPECT_EQ(status.Code(), c.code) << c.result << " " << c.url;
    EXPECT_EQ(Text(status.TransportStatusHelperText()), c.helper) << c.result << " " << c.url;
  }
}

std::atomic<unsigned long> announced{0};
std::atomic<int> announcements{0};
bool Announce(unsigned long length) {
  announced = length;
  ++announcements;
  return true;
}

TEST(HeaderHandlerTest, ReadsLengthAndStatusFromTheHeaderText) {
  struct Case {
    const char* header;
    bool empty;
    int64_t length;
    int announcements;
    int status;
  } cases[] = {
      {"http/1.0 200 ok\rcontent-length: 1234\r", false, 1234, 1, 200},
      {"http/1.0 200 ok\rcontent-length:1234\r", false, 1234, 1, 200},
      {"http/1.0 200 ok\rcontent-length: 0\r", true, 0, 0, 200},
      {"http/1.0 200 ok\rcontent-length: x\r", true, 0, 0, 200},
      {"http/1.0 200 ok\rcontent-length: 3000000000\r", false, 3000000000LL, 1, 200},
      {"http/1.0 200 ok\rcontent-length: 99999999999999999999\r", false, 0, 0, 200},
      // Only a field at a line start is a length.
      {"http/1.0 302 found\rx-note: content-length: 77\r", false, 0, 0, 302},
      {"http/1.1   404 no\n", false, 0, 0, 404},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    announcements = 0;
    HeaderHandler hook;
    hook.lengthCallback = Announce;
    hook.ProcessResponseHeader(c.header);
    EXPECT_EQ(hook.emptyAnswer, c.empty) << c.header;
    EXPECT_EQ(hook.contentLength, c.length) << c.header;
    EXPECT_EQ(announcements, c.announcements) << c.header;
    if (c.announcements > 0) {
      EXPECT_EQ(announced, static_cast<unsigned long>(c.length));
    }
    EXPECT_EQ(hook.httpStatus, c.status) << c.header;
  }
}

TEST(HeaderHandlerTest, AddsTheUserAgentLine) {
  Stringy request;
  HeaderHandler(Stringy("Vantir VYRClient")).ProcessRequestHeader(request);
  EXPECT_EQ(Text(request), "User-Agent: (Vantir VYRClient 4.1.4.7)\r\n");
  Stringy bare;
  HeaderHandler().ProcessRequestHeader(bare);
  EXPECT_EQ(Text(bare), "User-Agent: ( 4.1.4.7)\r\n");
}

std::atomic<bool> stopNow{false};
bool StopNow() { return stopNow; }
class Thrown {};
bool ThrowingMessage(const char*) { throw Thrown(); }

class TransportTest : public test_support::ScratchFolderTest {
protected:
  void SetUp() override { stopNow = false; }

  HttpTestServer server;
};

TEST_F(TransportTest, GetsTheURLIntoTheFileWithTheAgentsUserAgent) {
  HeaderHandler hook(Stringy("Vantir VYRClient"));
  std::string out = Path("a");
  int error = 12345;
  TransportStatus status = Transport::GetURL(URL(ConstData(server.URL("/a/b").c_str())), FileLocation(out.c_str()),
                                             error, hook, nullptr, nullptr, StopNow);
  EXPECT_EQ(status.Code(), 0);
  EXPECT_EQ(Text(status.TransportStatusHelperText()), server.URL("/a/b"));
  EXPECT_EQ(error, 12345);
  EXPECT_EQ(ReadWholeFile(out),
            "GET /a/b HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
            "User-Agent: (Vantir VYRClient 4.1.4.7)\r\n\r\n");
  EXPECT_EQ(hook.httpStatus, 200);
}

TEST_F(TransportTest, ReportsAMissingLocationWithItsURLAndStatus) {
  HeaderHandler hook;
  std::string url = server.URL("/missing");
  TransportStatus status =
      Transport::GetURLDirectory(URL(ConstData(url.c_str())), FileLocation(Path("m").c_str()), hook, nullptr);
  EXPECT_EQ(status.Code(), 23);
  EXPECT_EQ(Text(status.TransportStatusHelperText()), "'" + url + "' http failure code 404");
  EXPECT_EQ(hook.httpStatus, 404);
}

TEST_F(TransportTest, AnEmptyTargetKeepsOnlyTheHeader) {
  HeaderHandler hook;
  TransportStatus status =
      Transport::GetURL(URL(ConstData(server.URL("/a").c_str())), FileLocation(), hook, nullptr, nullptr, nullptr);
  EXPECT_EQ(status.Code(), 0);
  EXPECT_GT(hook.contentLength, 0);
}

TEST_F(TransportTest, ACancelAndAThrowingCallbackBecomeStatuses) {
  HeaderHandler hook;
  stopNow = true;
  TransportStatus cancelled = Transport::GetURL(URL(ConstData(server.URL("/slow").c_str())),
                                                FileLocation(Path("s").c_str()), hook, nullptr, nullptr, StopNow);
  EXPECT_EQ(cancelled.Code(), 4);
  EXPECT_TRUE(cancelled.GetUserCanceled());
  EXPECT_FALSE(cancelled.Recoverable());

  TransportStatus thrown = Transport::GetURL(URL(ConstData(server.URL("/a").c_str())), FileLocation(Path("t").c_str()),
                                             hook, nullptr, ThrowingMessage, nullptr);
  EXPECT_EQ(thrown.Code(), 13);
  EXPECT_EQ(Text(thrown.TransportStatusHelperText()), "winsock error -23");
}

TEST_F(TransportTest, PostsWithADownloadOfAPostFile) {
  std::string post = Path("body");
  test_support::WriteWholeFile(post, "abc");
  HeaderHandler hook(Stringy("Vantir VYRClient"));
  std::string url = server.URL("/post");  // borrowed by the transfer
  Download upload(url.c_str(), post.c_str());
  TransportStatus status = upload.DoDownload(FileLocation(Path("answer").c_str()), hook, nullptr, nullptr, nullptr);
  EXPECT_EQ(status.Code(), 0);
  EXPECT_NE(ReadWholeFile(Path("answer")).find("\r\nContent-Length: 3\r\n"), std::string::npos);
}

TEST_F(TransportTest, RefusedURLsNameNoCredentials) {
  HeaderHandler hook;
  std::string url = "http://user:secret@127.0.0.1:" + std::to_string(server.Port()) + "/a";
  TransportStatus status =
      Transport::GetURL(URL(ConstData(url.c_str())), FileLocation(Path("u").c_str()), hook, nullptr, nullptr, nullptr);
  EXPECT_EQ(status.Code(), 2);
  EXPECT_EQ(Text(status.GetText()).find("secret"), std::string::npos) << Text(status.GetText());
  EXPECT_EQ(Text(status.TransportStatusHelperText()), "http://127.0.0.1:" + std::to_string(server.Port()) + "/a");
}

TEST_F(TransportTest, ATooSlowAnswerIsAGeneralTransportFailure) {
  http_test::TransferGrace grace("1");
  HeaderHandler hook;
  std::string out = Path("slow");
  test_support::WriteWholeFile(out, "old");
  TransportStatus status = Transport::GetURLDirectory(URL(ConstData(server.URL("/trickle/body").c_str())),
                                                      FileLocation(out.c_str()), hook, nullptr);
  EXPECT_EQ(status.Code(), 23);
  EXPECT_EQ(Text(status.TransportStatusHelperText()), "winsock error -10");
  EXPECT_EQ(ReadWholeFile(out), "old");
}

}  // namespace
