// Finding a relay that holds an action's files, against Python relay peers on 127.0.0.2 and
// 127.0.0.3 (tests/VYRClient/ServerExchange/relay_server.py): which relays are asked and in
// what order, what a one-byte, empty, 404, 503 or refused answer does, what lands in the
// configuration, the client log and the debug trace, and that no temporary file stays.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Universe/Files/TemporaryFolder.h"
#include "Platform/Universe/URLs/URL.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/ServerExchange/DownloadsAvailable.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "tests/TestSupport/ClientLog.h"
#include "tests/TestSupport/ScriptedServer.h"
#include "tests/VYRClient/ClientFixture.h"

namespace {

using test_support::ReadWholeFile;

constexpr unsigned long cActionId = 77;
const std::string cPath = "/bfdownloads";

class RelayServer : public test_support::ScriptedServer {
public:
  explicit RelayServer(const std::string& address)
      : ScriptedServer("tests/VYRClient/ServerExchange/relay_server.py", address) {}
};

// A port on the address that is bound but never listens: connections are refused.
class RefusingPort {
public:
  // The port is left at zero, so bind lets the system pick a free one and getsockname reads back
  // which. Because listen is not called, a connection attempt is refused, while holding the socket
  // open keeps the port from being handed out again.
  explicit RefusingPort(const char* address) : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    inet_aton(address, &where.sin_addr);
    socklen_t length = sizeof where;
    // A failure of any of the three calls is recorded without leaving the constructor, since
    // gtest's fatal assertions return from the function and cannot be used here. The order
    // matters: a descriptor below zero stops before bind.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&where), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0)
      ADD_FAILURE() << "no port on " << address;
    authority = std::string(address) + ":" + std::to_string(ntohs(where.sin_port));
  }
  ~RefusingPort() {
    if (fd >= 0) close(fd);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::string authority;

private:
  int fd;
};

// How a relay answers the availability check.
enum class Reply { OneByte, Empty, NotFound, Unavailable, Refused };

const char* Name(Reply reply) {
  switch (reply) {
    case Reply::OneByte:
      return "one byte";
    case Reply::Empty:
      return "empty";
    case Reply::NotFound:
      return "404";
    case Reply::Unavailable:
      return "503";
    case Reply::Refused:
      return "refused";
  }
  return "?";
}

// A relay peer that gives one kind of reply, or a refusing port in its place.
class Relay {
public:
  // Exactly one of server and refusing is set, and the other methods test server to tell which.
  // For Refused no peer is started at all.
  Relay(const char* address, Reply reply) {
    if (reply == Reply::Refused) {
      refusing = std::make_unique<RefusingPort>(address);
      return;
    }
    server = std::make_unique<RelayServer>(address);
    // OneByte and Empty both answer 200 and differ in the body alone. The two error replies carry
    // the eight bytes "not here", so their body is not a single byte either.
    const int status = reply == Reply::NotFound ? 404 : reply == Reply::Unavailable ? 503 : 200;
    const std::string body = reply == Reply::OneByte ? "1" : reply == Reply::Empty ? "" : "not here";
    server->Control("{\"http_status\": " + std::to_string(status) + ", \"body\": \"" + body + "\"}");
  }
  std::string Url() const { return "http://" + (server ? server->Authority() : refusing->authority) + cPath; }
  // The request lines the peer saw; none for a refusing port.
  std::vector<std::string> Requests() const { return server ? server->Requests() : std::vector<std::string>(); }

private:
  std::unique_ptr<RelayServer> server;
  std::unique_ptr<RefusingPort> refusing;
};

// The request line is compared as a whole, so the 77 in it must stay in step with cActionId.
const std::string cCheckRequest = "GET " + cPath + "/77/0 HTTP/1.0";

class DownloadsAvailableTest : public client_test::ClientFixture {
protected:
  void SetUp() override {
    ClientFixture::SetUp();
    // The test gets a temporary folder of its own, so an empty folder afterwards shows that no
    // download file was left. create_directory returns false when the folder exists already, which
    // would fail the setup.
    ASSERT_TRUE(std::filesystem::create_directory(temporary));
    SetTemporaryFolder(FileLocation(temporary.c_str()));
  }
  void TearDown() override {
    SetTemporaryFolder(FileLocation());
    ClientFixture::TearDown();
  }

  void Settings(bool directOnFail, bool mirrorBypass = false) {
    WriteSettingsWithTrace({}, {{"_VYRClient_Comm_ListenEnable", "0", ""},
                                {"_VYRClient_Download_DirectOnFail", directOnFail ? "1" : "0", ""},
                                {"_VYRClient_Download_MirrorBypass", mirrorBypass ? "1" : "0", ""}});
  }
  // No local relay: downloads do not come through the control server.
  void Relays(const std::string& primary, const std::string& secondary, const std::string& mirror = "") {
    OptionsManager& options = OptionsManager::The();
    options.SetDownloadsFromControlServer(false);
    options.SetPrimaryDownloadRelayUrl(Stringy(primary.c_str()));
    options.SetSecondaryDownloadRelayUrl(Stringy(secondary.c_str()));
    options.SetMirrorDownloadUrl(Stringy(mirror.c_str()));
  }
  // Returns what the client log gained since the last call. The loop over the cases relies on
  // this, as its search for the last verdict and its check that a relay was not asked must see one
  // case's lines.
  std::string NewLog() {
    const std::string all = test_support::ClientLogText();
    const std::string added = all.size() >= seen ? all.substr(seen) : all;
    seen = all.size();
    return added;
  }
  bool TemporaryFolderEmpty() const { return std::filesystem::is_empty(temporary); }

  const std::string temporary = scratch / "tmp";
  size_t seen = 0;
};

// The configuration names this relay (or none) for the action, in single-source mode.
void ExpectConfigured(const DownloadConfiguration& configuration, const std::string& relay, unsigned long id) {
  EXPECT_EQ(std::string(configuration.GetRelayUrl().GetText()), relay);
  EXPECT_EQ(configuration.GetActionId(), id);
  EXPECT_TRUE(configuration.GetSingleSource());
}

// A relay's answer decides whether the next one is asked. One byte ends the search with yes, and
// an empty body or a 404 ends it with no, even when the secondary would say yes. A 503 or a
// refused connection moves on to the secondary. When the relays run out that way, DirectOnFail
// decides the result: primary and secondary both 503 give true with it on, while a refused primary
// and a 503 secondary give false with it off.
TEST_F(DownloadsAvailableTest, AsksRelaysInTurnUntilOneAnswers) {
  enum Chosen { None, Primary, Secondary };
  struct Case {
    Reply primary, secondary;
    bool directOnFail;
    bool result;
    Chosen chosen;
    bool secondaryAsked;
  } cases[] = {
      {Reply::OneByte, Reply::OneByte, false, true, Primary, false},
      {Reply::Empty, Reply::OneByte, false, false, None, false},
      {Reply::Empty, Reply::OneByte, true, false, None, false},
      {Reply::NotFound, Reply::OneByte, false, false, None, false},
      // A definite no: the search may not go on, so direct downloads are not offered.
      {Reply::NotFound, Reply::OneByte, true, false, None, false},
      {Reply::Unavailable, Reply::OneByte, false, true, Secondary, true},
      {Reply::Refused, Reply::OneByte, false, true, Secondary, true},
      {Reply::Unavailable, Reply::Empty, true, false, None, true},
      {Reply::Unavailable, Reply::Unavailable, true, true, None, true},
      {Reply::Refused, Reply::Refused, true, true, None, true},
      {Reply::Refused, Reply::Unavailable, false, false, None, true},
  };
  for (const Case& c : cases) {
    const std::string label = std::string("primary ") + Name(c.primary) + ", secondary " + Name(c.secondary) +
                              ", direct on fail " + (c.directOnFail ? "on" : "off");
    SCOPED_TRACE(label);
    Settings(c.directOnFail);
    const Relay primary("127.0.0.2", c.primary), secondary("127.0.0.3", c.secondary);
    Relays(primary.Url(), secondary.Url());
    DownloadConfiguration configuration;
    // The configuration starts with values the call would not produce, so the checks below can
    // tell a written configuration from an untouched one. On a false result the old URL must still
    // be there.
    configuration.SetMirrorUrl(Stringy("http://left.over.invalid"), 1);
    configuration.SetSingleSource(false);

    EXPECT_EQ(DownloadsAvailable(cActionId, configuration), c.result);

    if (c.primary != Reply::Refused) {
      EXPECT_EQ(primary.Requests(), std::vector<std::string>{cCheckRequest});
    }
    if (c.secondary != Reply::Refused) {
      EXPECT_EQ(secondary.Requests(),
                c.secondaryAsked ? std::vector<std::string>{cCheckRequest} : std::vector<std::string>());
    }
    if (c.chosen == Primary) ExpectConfigured(configuration, primary.Url(), cActionId);
    if (c.chosen == Secondary) ExpectConfigured(configuration, secondary.Url(), cActionId);
    // True without a relay means direct downloads: the leftover URL must be cleared, not kept.
    if (c.chosen == None && c.result) ExpectConfigured(configuration, "", 0);
    if (!c.result) {
      EXPECT_EQ(std::string(configuration.GetRelayUrl().GetText()), "http://left.over.invalid");
    }

    const std::string log = NewLog();
    const size_t asked = log.find("DownloadsAvailable: checking for '" + primary.Url() + "/77/0'");
    ASSERT_NE(asked, std::string::npos) << log;
    const size_t askedSecond = log.find("DownloadsAvailable: checking for '" + secondary.Url() + "/77/0'");
    EXPECT_EQ(askedSecond != std::string::npos, c.secondaryAsked) << log;
    // The log's verdict is about relays, not the return value: two 503 answers with direct
    // downloads on make the call return true, yet the log ends with false.
    const std::string verdict =
        c.chosen != None ? "DownloadsAvailable: true (action id 77)" : "DownloadsAvailable: false (action id 77)";
    // rfind takes the last such line, so the verdict must be the final thing logged under this
    // prefix.
    const size_t last = log.rfind("DownloadsAvailable: ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(log.compare(last, verdict.size(), verdict), 0) << log;
    EXPECT_TRUE(TemporaryFolderEmpty());
  }
}

TEST_F(DownloadsAvailableTest, WritesTheVerdictIntoTheActionTrace) {
  Settings(false);
  const Relay yes("127.0.0.2", Reply::OneByte), no("127.0.0.3", Reply::Empty);
  bool mayGoOn = false;
  EXPECT_TRUE(CheckRelayDownloadsAvailable(cActionId, Stringy(yes.Url().c_str()), mayGoOn));
  EXPECT_FALSE(mayGoOn);
  EXPECT_FALSE(CheckRelayDownloadsAvailable(cActionId, Stringy(no.Url().c_str()), mayGoOn));
  EXPECT_FALSE(mayGoOn);
  const std::string text = ReadWholeFile(trace);
  const size_t yesAt = text.find("(action 77 ) DownloadAvailable(true)");
  const size_t noAt = text.find("(action 77 ) DownloadAvailable(false)");
  ASSERT_NE(yesAt, std::string::npos) << text;
  ASSERT_NE(noAt, std::string::npos) << text;
  EXPECT_LT(yesAt, noAt);
  const std::string log = NewLog();
  EXPECT_LT(log.find("DownloadsAvailable: true (action id 77)"), log.find("DownloadsAvailable: false (action id 77)"));
}

// The value of the byte does not matter, as a body of 0 also counts, but the number of bytes and
// the status do: two bytes under 200 mean no, and one byte under 404 or 302 means no as well. The
// search may go on after the 5xx answers in the table (500, 503 and 599) and not after the others.
TEST_F(DownloadsAvailableTest, OnlyABodyOfExactlyOneByteMeansAvailable) {
  Settings(false);
  RelayServer server("127.0.0.2");
  const std::string url = "http://" + server.Authority() + cPath;
  struct Case {
    int status;
    const char* body;
    bool result, mayGoOn;
  } cases[] = {
      {200, "1", true, false},   {200, "0", true, false}, {200, "", false, false},
      {200, "11", false, false}, {503, "1", false, true}, {599, "1", false, true},
      {404, "1", false, false},  {500, "", false, true},  {302, "1", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " '" + c.body + "'");
    server.Control("{\"http_status\": " + std::to_string(c.status) + ", \"body\": \"" + c.body + "\"}");
    bool mayGoOn = !c.mayGoOn;
    EXPECT_EQ(CheckRelayDownloadsAvailable(cActionId, Stringy(url.c_str()), mayGoOn), c.result);
    EXPECT_EQ(mayGoOn, c.mayGoOn);
    EXPECT_TRUE(TemporaryFolderEmpty());
  }
}

TEST_F(DownloadsAvailableTest, LocalRelayIsTheOnlyOneAsked) {
  Settings(true);
  // The local relay says no while the primary would say yes and direct downloads are on, so asking
  // the primary, or falling back to direct downloads, would change the result.
  const Relay local("127.0.0.2", Reply::Empty), primary("127.0.0.3", Reply::OneByte);
  Relays(primary.Url(), "");
  OptionsManager& options = OptionsManager::The();
  // Cuts the seven characters of the http prefix and the path off the URL. With a five-digit port,
  // a URL of 34 characters loses 7 in front and 12 at the end, which leaves the 15 of the host and
  // port.
  const std::string authority = local.Url().substr(7, local.Url().size() - 7 - cPath.size());
  const std::string site = "http://" + authority + "/cgi-bin/vtgather.exe?Site";
  options.SetActionSiteInfo(URL(ConstData(site.c_str())));
  options.SetConfiguration(false, Stringy(authority.c_str()));
  Stringy expected;
  options.BuildLocalDownloadRelayUrl(expected);
  // rfind with position 0 can match at the start alone, so this is a prefix test. The path after
  // the host is left to OptionsManager, and the log check below uses whatever it built.
  ASSERT_EQ(std::string(expected.GetText()).rfind("http://" + authority + "/", 0), 0u) << expected.GetText();

  DownloadConfiguration configuration;
  EXPECT_FALSE(DownloadsAvailable(cActionId, configuration));
  ASSERT_EQ(local.Requests().size(), 1u);
  EXPECT_TRUE(primary.Requests().empty());
  const std::string log = NewLog();
  EXPECT_NE(log.find(std::string("DownloadsAvailable: checking for '") + expected.GetText() + "/77/0'"),
            std::string::npos)
      << log;
}

TEST_F(DownloadsAvailableTest, MirrorOfTheMastheadIsAskedLastUnlessBypassed) {
  for (bool bypass : {false, true}) {
    SCOPED_TRACE(bypass ? "bypassed" : "asked");
    Settings(false, bypass);
    const Relay mirror("127.0.0.2", Reply::OneByte);
    // The primary and secondary URLs are empty, so the search reaches the mirror. With the bypass
    // on, the mirror gets no request and the call returns false because DirectOnFail is off.
    Relays("", "", mirror.Url());
    DownloadConfiguration configuration;
    EXPECT_EQ(DownloadsAvailable(cActionId, configuration), !bypass);
    EXPECT_EQ(mirror.Requests().size(), bypass ? 0u : 1u);
    if (!bypass) ExpectConfigured(configuration, mirror.Url(), cActionId);
  }
}

TEST_F(DownloadsAvailableTest, UnregisteredAgentAsksNoRelay) {
  for (bool directOnFail : {true, false}) {
    SCOPED_TRACE(directOnFail ? "direct on fail" : "no direct");
    Settings(directOnFail);
    const Relay primary("127.0.0.2", Reply::OneByte);
    Relays(primary.Url(), "");
    // In the unregistered state the primary is not asked though it would say yes, and the result
    // follows DirectOnFail alone.
    ControlManager::The().RunUnregistered();
    DownloadConfiguration configuration;
    configuration.SetMirrorUrl(Stringy("http://left.over.invalid"), 1);
    EXPECT_EQ(DownloadsAvailable(cActionId, configuration), directOnFail);
    EXPECT_TRUE(primary.Requests().empty());
    if (directOnFail) {
      ExpectConfigured(configuration, "", 0);
      // Each file then comes from its own URL.
      const DownloadFileInfo file(ConstData("http://site.invalid/f"), ConstData(""), ConstData(""));
      Stringy url;
      configuration.ResetSourceList();
      ASSERT_TRUE(configuration.GetNextSource(url, 1, file, Stringy(), Stringy()));
      EXPECT_EQ(std::string(url.GetText()), "http://site.invalid/f");
    }
    // The state belongs to the process-wide manager, so it is reset before the next pass.
    ControlManager::ResetForTests();
  }
}

TEST_F(DownloadsAvailableTest, NoTemporaryFileMeansNotAvailableAndNothingAsked) {
  Settings(false);
  const Relay primary("127.0.0.2", Reply::OneByte);
  // This folder is not created, so making the temporary file fails. The file comes before the
  // request, as the missing log line about checking shows, and the failure lets the search go on.
  SetTemporaryFolder(FileLocation((temporary + "/missing").c_str()));
  bool mayGoOn = false;
  EXPECT_FALSE(CheckRelayDownloadsAvailable(cActionId, Stringy(primary.Url().c_str()), mayGoOn));
  EXPECT_TRUE(mayGoOn);
  EXPECT_TRUE(primary.Requests().empty());
  const std::string log = NewLog();
  EXPECT_NE(log.find("DownloadsAvailable: Error making temporary file"), std::string::npos) << log;
  EXPECT_EQ(log.find("checking for"), std::string::npos) << log;
}

TEST_F(DownloadsAvailableTest, EmptyRelayUrlIsNotAvailableAndLetsTheSearchGoOn) {
  Settings(false);
  bool mayGoOn = false;
  EXPECT_FALSE(CheckRelayDownloadsAvailable(cActionId, Stringy(), mayGoOn));
  EXPECT_TRUE(mayGoOn);
  // An empty URL is passed over in silence: not even a verdict line is written, unlike the failure
  // to make a file.
  EXPECT_EQ(NewLog().find("DownloadsAvailable"), std::string::npos);
}

}  // namespace
