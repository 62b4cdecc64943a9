// The relay queries against a Python relay peer on 127.0.0.1
// (tests/VYRClient/ServerExchange/relay_server.py): the request each one sends, how each reads the
// relay's answer headers, and the client-log entries of every outcome.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Universe/URLs/URLInfo.h"
#include "VYRClient/ServerExchange/RelayQueries.h"
#include "tests/TestSupport/ClientLog.h"
#include "tests/TestSupport/ScriptedServer.h"
#include "tests/VYRClient/ClientFixture.h"

namespace {

using test_support::ReadWholeFile;

// The request lines the peer records and the URLs in the log are both checked against this path.
// The site URLs in these tests carry other paths, so a query that reused the site's own path would
// fail here.
const std::string cProgram = "/cgi-bin/vtmarven/clientregister.exe";

// The relay peer: relay_server.py.
class RelayServer : public test_support::ScriptedServer {
public:
  RelayServer() : ScriptedServer("tests/VYRClient/ServerExchange/relay_server.py") {}
};

// A loopback port bound but never listening: connections to it are refused.
class RefusingPort {
public:
  // sin_port is left zero, so bind makes the kernel pick a free port and getsockname reads it
  // back. The descriptor stays open for the object's lifetime, which keeps the port from going to
  // another socket.
  RefusingPort() : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The checks stop at the first failure, so bind is not tried on a bad descriptor. ADD_FAILURE
    // is used because the fatal ASSERT macros contain a return that a constructor does not accept.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "no loopback port";
    // The socket address holds the port in network byte order, while the tests write it into URL
    // text and need host order.
    port = ntohs(address.sin_port);
  }
  ~RefusingPort() {
    if (fd >= 0) close(fd);
  }
  // A copy would share the descriptor, and the second destructor would close a number that may by
  // then belong to something else.
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port = 0;

private:
  int fd;
};

// An answer of the peer: its status and header fields as JSON.
std::string Answer(int status, const std::string& fields) {
  // The fields are ready-made JSON pairs, pasted in without escaping. Status 404 with the pair
  // ["A", "b"] becomes {"http_status": 404, "fields": [["A", "b"]]}.
  return "{\"http_status\": " + std::to_string(status) + ", \"fields\": [" + fields + "]}";
}

class RelayQueriesTest : public client_test::ClientFixture {
protected:
  void SetUp() override {
    ClientFixture::SetUp();
    WriteSettingsWithTrace({}, {client_test::ClientSetting{"_VYRClient_Comm_ListenEnable", "0", ""}});
  }
  // The client-log text written since the last call.
  std::string NewLog() {
    // The log is read whole and cut at the length seen last time: with 100 characters seen and 140
    // present, the last 40 come back. A log shorter than that has been started again, so its full
    // text counts as new.
    const std::string all = test_support::ClientLogText();
    const std::string added = all.size() >= seen ? all.substr(seen) : all;
    seen = all.size();
    return added;
  }
  std::string ProgramUrl(const std::string& authority, const std::string& query) const {
    return "http://" + authority + cProgram + "?" + query;
  }

  RelayServer server;
  size_t seen = 0;
};

// The mixed-case host lets the rows show that the relay's gather URL is compared without regard to
// case. Names ending in .invalid are reserved and resolve to no host.
const std::string cSite = "http://Site.Invalid:52311/cgi-bin/vtgather.exe?Site";

// HTTP 200 with a non-empty status header turns downloads on. The gather URL header is optional:
// equal to the site's URL it turns control on too, but naming another site it makes the whole
// query fail. A missing or empty status and a 503 with a good header end in the same log entry.
TEST_F(RelayQueriesTest, GetRelayInfoReadsStatusAndGatherUrl) {
  struct Case {
    std::string answer;
    bool result, downloads, control;
    const char* entry;
  } cases[] = {
      {Answer(200, "[\"X-Vantir-TeskClient-Status\", \"ok\"]"), true, true, false,
       "GetRelayInfo: Downloads = true, Control = false"},
      {Answer(200, "[\"X-Vantir-TeskClient-Status\", \"ok\"], [\"X-Sorvel-Site-Gather-Url\", \"" + cSite + "\"]"), true,
       true, true, "GetRelayInfo: Downloads = true, Control = true"},
      {Answer(200,
              "[\"X-Vantir-TeskClient-Status\", \"ok\"], [\"X-Sorvel-Site-Gather-Url\", "
              "\"HTTP://SITE.INVALID:52311/CGI-BIN/VTGATHER.EXE?SITE\"]"),
       true, true, true, "GetRelayInfo: Downloads = true, Control = true"},
      {Answer(200,
              "[\"X-Vantir-TeskClient-Status\", \"ok\"], [\"X-Sorvel-Site-Gather-Url\", "
              "\"http://other.invalid:52311/cgi-bin/vtgather.exe?Site\"]"),
       false, false, false, "GetRelayInfo: Mismatched gather url"},
      {Answer(200, "[\"X-Sorvel-Site-Gather-Url\", \"" + cSite + "\"]"), false, false, false,
       "GetRelayInfo: GetURL failed"},
      {Answer(200, "[\"X-Vantir-TeskClient-Status\", \"\"]"), false, false, false, "GetRelayInfo: GetURL failed"},
      {Answer(503, "[\"X-Vantir-TeskClient-Status\", \"ok\"]"), false, false, false, "GetRelayInfo: GetURL failed"},
  };
  const URLInfo site{ConstData(cSite.c_str())};
  size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    server.Control(c.answer);
    // Both flags start as the opposite of the expected value, so a flag the query leaves unwritten
    // fails the row, on the refusing rows too.
    bool downloads = !c.downloads, control = !c.control;
    const std::string relay = server.Authority();
    EXPECT_EQ(GetRelayInfo(ConstData(relay.c_str()), site, downloads, control), c.result);
    EXPECT_EQ(downloads, c.downloads);
    EXPECT_EQ(control, c.control);

    const std::vector<std::string> lines = server.Requests();
    // One call must make exactly one request. The check is fatal because lines.back() needs a
    // line, and the incremented count is also the number by which the request head is fetched, 1
    // for the first row.
    ASSERT_EQ(lines.size(), ++requests);
    EXPECT_EQ(lines.back(), "GET " + cProgram + "?RequestType=Version HTTP/1.0");
    EXPECT_NE(server.RequestHead(requests).find("Vantir VYRClient"), std::string::npos);
    const std::string log = NewLog();
    const size_t checking =
        log.find("GetRelayInfo: checking '" + ProgramUrl(server.Authority(), "RequestType=Version") + "'");
    ASSERT_NE(checking, std::string::npos) << log;
    const size_t entry = log.find(c.entry);
    // A missing entry has to stop here: npos is the largest size_t and would pass the order check
    // below.
    ASSERT_NE(entry, std::string::npos) << log;
    EXPECT_GT(entry, checking);
  }
}

// The site is valid, so the refusal comes from the empty relay address alone. Both flags must be
// cleared, the id is 0 as for other failed lookups, and the "checking" entry that otherwise comes
// before a request must be missing.
TEST_F(RelayQueriesTest, EmptyRelayAddressAsksNothing) {
  const URLInfo site{ConstData(cSite.c_str())};
  bool downloads = true, control = true;
  EXPECT_FALSE(GetRelayInfo(ConstData(""), site, downloads, control));
  EXPECT_FALSE(downloads);
  EXPECT_FALSE(control);
  EXPECT_EQ(GetIdOfRelay(ConstData(""), site), 0u);
  EXPECT_TRUE(server.Requests().empty());
  const std::string log = NewLog();
  EXPECT_NE(log.find("GetIdOfRelay: Empty address"), std::string::npos) << log;
  EXPECT_EQ(log.find("checking"), std::string::npos) << log;
}

// The header value is logged as it came, but it must be a number as a whole: "12ab" gives 0, not
// 12. The 404 row carries a good header and still gives 0, so the HTTP status is judged as well.
TEST_F(RelayQueriesTest, GetIdOfRelayReadsTheComputerIdHeader) {
  struct Case {
    std::string answer;
    unsigned long id;
    const char* entry;
  } cases[] = {
      {Answer(200, "[\"X-Vantir-TeskClient-GetComputerId-Result\", \"4321\"]"), 4321, "GetIdOfRelay: id = 4321"},
      {Answer(200, "[\"X-Vantir-TeskClient-GetComputerId-Result\", \"12ab\"]"), 0, "GetIdOfRelay: id = 12ab"},
      {Answer(200, "[\"X-Vantir-TeskClient-Status\", \"ok\"]"), 0, "GetIdOfRelay: Missing computer id header"},
      {Answer(404, "[\"X-Vantir-TeskClient-GetComputerId-Result\", \"4321\"]"), 0, "GetIdOfRelay: GetURL failed"},
  };
  const URLInfo site{ConstData(cSite.c_str())};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    server.Control(c.answer);
    const std::string relay = server.Authority();
    EXPECT_EQ(GetIdOfRelay(ConstData(relay.c_str()), site), c.id);
    EXPECT_EQ(server.Requests().back(), "GET " + cProgram + "?RequestType=GetComputerID HTTP/1.0");
    const std::string log = NewLog();
    const size_t checking =
        log.find("GetIdOfRelay: checking '" + ProgramUrl(server.Authority(), "RequestType=GetComputerID") + "'");
    ASSERT_NE(checking, std::string::npos) << log;
    const size_t entry = log.find(c.entry);
    ASSERT_NE(entry, std::string::npos) << log;
    EXPECT_GT(entry, checking);
  }
}

// A false result takes HTTP 200 and the header value "false" in either case of letters. The other
// value "no", a missing header and a 500 all give true, which the loop check of the relay
// selection treats as a reason to reject the relay.
TEST_F(RelayQueriesTest, IsDencendantAsksTheLocalRelayAndFailsTowardTrue) {
  struct Case {
    std::string answer;
    bool result;
    const char* entry;
  } cases[] = {
      {Answer(200, "[\"X-Vantir-TeskClient-IsDescendant-Result\", \"FALSE\"]"), false, "IsDencendant: returning false"},
      {Answer(200, "[\"X-Vantir-TeskClient-IsDescendant-Result\", \"true\"]"), true, "IsDencendant: returning true"},
      {Answer(200, "[\"X-Vantir-TeskClient-IsDescendant-Result\", \"no\"]"), true, "IsDencendant: returning true"},
      {Answer(200, "[\"X-Vantir-TeskClient-Status\", \"ok\"]"), true, "IsDencendant: Missing decendant header"},
      {Answer(500, "[\"X-Vantir-TeskClient-IsDescendant-Result\", \"false\"]"), true, "IsDencendant: GetURL failed"},
  };
  // The site's host is not asked: only its scheme and port lead to the relay on this machine.
  const std::string text = "http://site.invalid:" + std::to_string(server.Port()) + "/cgi-bin/vtgather.exe?Site";
  const URLInfo site{ConstData(text.c_str())};
  const std::string query = "RequestType=IsDescendant&ComputerID=77";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    server.Control(c.answer);
    EXPECT_EQ(IsDencendant(77, site), c.result);
    EXPECT_EQ(server.Requests().back(), "GET " + cProgram + "?" + query + " HTTP/1.0");
    const std::string log = NewLog();
    // The logged URL holds the loopback authority, which shows that the site's host name was
    // replaced while its port was kept.
    const size_t checking = log.find("IsDencendant: checking '" + ProgramUrl(server.Authority(), query) + "'");
    ASSERT_NE(checking, std::string::npos) << log;
    const size_t entry = log.find(c.entry);
    ASSERT_NE(entry, std::string::npos) << log;
    EXPECT_GT(entry, checking);
  }
}

TEST_F(RelayQueriesTest, IsDencendantAnswersTrueWhenTheLocalRelayCannotBeReached) {
  // This object must outlive the query, since its destructor frees the port and another program
  // could then listen there.
  const RefusingPort refusing;
  const std::string text = "http://site.invalid:" + std::to_string(refusing.port) + "/";
  EXPECT_TRUE(IsDencendant(5, URLInfo(ConstData(text.c_str()))));
  const std::string log = NewLog();
  EXPECT_NE(log.find("IsDencendant: checking 'http://127.0.0.1:" + std::to_string(refusing.port) + cProgram +
                     "?RequestType=IsDescendant&ComputerID=5'"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("IsDencendant: GetURL failed"), std::string::npos) << log;
}

}  // namespace
