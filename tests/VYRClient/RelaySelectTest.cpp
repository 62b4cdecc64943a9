// The relay checks of relay selection against a Python relay peer on 127.0.0.1
// (tests/VYRClient/relay_server.py), which also stands in for this machine's own relay,
// and the relay masthead name and domain an action site implies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Universe/URLs/URLInfo.h"
#include "VYRClient/RelaySelect.h"
#include "tests/TestSupport/ScriptedServer.h"
#include "tests/VYRClient/ClientFixture.h"

namespace {

using test_support::ReadWholeFile;

const std::string cProgram = "/cgi-bin/vtmarven/clientregister.exe";

// The relay peer: relay_server.py.
class RelayServer : public test_support::ScriptedServer {
public:
  RelayServer() : ScriptedServer("tests/VYRClient/relay_server.py") {}
};

// Builds one name and value pair as a JSON array of two strings; the cases join such pairs with
// commas into the peer's "fields" list. Nothing is escaped, so a quote or backslash in either
// argument would break the control message.
std::string Field(const std::string& name, const std::string& value) { return "[\"" + name + "\", \"" + value + "\"]"; }

class RelaySelectTest : public client_test::ClientFixture {
protected:
  void SetUp() override {
    ClientFixture::SetUp();
    WriteSettingsWithTrace({}, {client_test::ClientSetting{"_VYRClient_Comm_ListenEnable", "0", ""}});
  }
  // Returns the trace text added since the last call and moves the mark to the end, so a case does
  // not match lines that an earlier case wrote. If the file is now shorter than the mark, the
  // whole text counts as new.
  std::string NewTrace() {
    const std::string all = ReadWholeFile(trace);
    const std::string added = all.size() >= seen ? all.substr(seen) : all;
    seen = all.size();
    return added;
  }

  RelayServer server;
  size_t seen = 0;
};

TEST_F(RelaySelectTest, RemoteDownloadRelayChecksServiceAndLoop) {
  // The action site's port leads the descendant question to the same peer.
  const std::string site = "http://" + server.Authority() + "/cgi-bin/vtgather.exe?Site";
  const std::string status = Field("X-Vantir-TeskClient-Status", "ok");
  const std::string gather = Field("X-Sorvel-Site-Gather-Url", site);
  const std::string id = Field("X-Vantir-TeskClient-GetComputerId-Result", "4321");
  const std::string version = "GET " + cProgram + "?RequestType=Version HTTP/1.0";
  const std::string getId = "GET " + cProgram + "?RequestType=GetComputerID HTTP/1.0";
  const std::string descendant = "GET " + cProgram + "?RequestType=IsDescendant&ComputerID=4321 HTTP/1.0";
  struct Case {
    const char* name;
    bool checkLoop;
    std::string fields;
    // result is the return value; downloads and control are the two output flags, which can be
    // true even when the relay is refused: a descendant gives false, true, true.
    bool result, downloads, control;
    std::vector<std::string> requests;
    std::vector<std::string> trace;  // in order
  } cases[] = {
      {"downloads only",
       true,
       status,
       true,
       true,
       false,
       {version},
       {"DebugMessage (Relay.)", "DebugMessage (Not a new relay)"}},
      {"control without loop check",
       false,
       status + "," + gather,
       true,
       true,
       true,
       {version},
       {"DebugMessage (Relay.)", "DebugMessage (New Relay.)"}},
      {"not a descendant",
       true,
       status + "," + gather + "," + id + "," + Field("X-Vantir-TeskClient-IsDescendant-Result", "False"),
       true,
       true,
       true,
       {version, getId, descendant},
       {"Relay Selection:  (Recent relay checking for loop.)", "Relay Selection: ID of potential relay is (4321)",
        "Relay Selection:  (This relay is not a decendant.  Accepting.)",
        "Relay Selection:  (Accepting non-loop relay.)"}},
      {"a descendant",
       true,
       status + "," + gather + "," + id + "," + Field("X-Vantir-TeskClient-IsDescendant-Result", "true"),
       false,
       true,
       true,
       {version, getId, descendant},
       {"Relay Selection: ID of potential relay is (4321)",
        "Relay Selection:  (This relay is a decendant.  Rejecting.)",
        "Relay Selection:  (Rejecting relay because it would introduce a loop.)"}},
      {"no computer id",
       true,
       status + "," + gather,
       false,
       true,
       true,
       {version, getId},
       {"Relay Selection: ID of potential relay is (0)",
        "Relay Selection:  (Rejecting relay because it would introduce a loop.)"}},
      {"mismatched gather url",
       true,
       status + "," + Field("X-Sorvel-Site-Gather-Url", "http://other.invalid/"),
       false,
       false,
       false,
       {version},
       {"DebugMessage (Not a relay)", "DebugMessage (Not a new relay)"}},
  };
  const URLInfo info{ConstData(site.c_str())};
  size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Control("{\"fields\": [" + c.fields + "]}");
    // Both flags start as the opposite of what is expected, so a call that left one unset would
    // fail the case.
    bool downloads = !c.downloads, control = !c.control;
    const Stringy relay(server.Authority().c_str());
    EXPECT_EQ(IsRemoteDownloadRelay(c.checkLoop, relay, info, downloads, control), c.result);
    EXPECT_EQ(downloads, c.downloads);
    EXPECT_EQ(control, c.control);

    // The peer's request list grows over the cases, so before marks where this one's part starts.
    // Comparing the whole slice also catches a request too many: with no computer id the expected
    // slice ends after GetComputerID, without an IsDescendant question.
    const std::vector<std::string> lines = server.Requests();
    ASSERT_GE(lines.size(), before);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()), c.requests);
    before = lines.size();
    const std::string text = NewTrace();
    size_t at = text.find("DebugMessage (Checking if " + server.Authority() +
                          " is a VYRRelay capable of supporting download traffic.)");
    ASSERT_NE(at, std::string::npos) << text;
    // Each search starts where the previous line was found, which makes the order count while
    // other trace lines may stand between.
    for (const std::string& line : c.trace) {
      at = text.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    }
    // The loop check needs both the caller's request and a peer that qualifies for control, so in
    // the other cases its trace line must be absent. The downloads-only peer is asked for its
    // version alone although checkLoop is true.
    if (!c.checkLoop || !c.control) {
      EXPECT_EQ(text.find("checking for loop"), std::string::npos) << text;
    }
  }
}

// The host is split at its first dot: a.b.c gives the name a and the domain b.c. A numeric address
// is not split but becomes one name with underscores, as in VYR10_1_2_3, and has no domain. A
// trailing dot leaves an empty domain, a user part before the host is skipped, and a URL without
// an authority gives two empty strings.
TEST(RelayDefaultsTest, MastheadNameAndDomainFromTheActionSiteHost) {
  struct Case {
    const char* url;
    const char* name;
    const char* domain;
  } cases[] = {
      {"http://a.b.c:52311/cgi-bin/vtgather.exe", "a", "b.c"},
      {"http://single:52311/", "single", ""},
      {"http://10.1.2.3:52311/", "VYR10_1_2_3", ""},
      {"http://relay./x", "relay", ""},
      {"http://user@site.example.com/", "site", "example.com"},
      {"file:/no/authority", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const URLInfo info{ConstData(c.url)};
    EXPECT_STREQ(DefaultRelayMastheadName(info).GetText(), c.name);
    EXPECT_STREQ(DefaultRelayDomain(info).GetText(), c.domain);
  }
}

}  // namespace
