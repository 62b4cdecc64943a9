// Relay selection. The relay checks against a Python relay peer on 127.0.0.1
// (tests/VYRClient/ServerExchange/relay_server.py), which also stands in for this machine's own relay;
// the relay masthead name and domain an action site implies; and every path of the
// selection against registration peers (tests/VYRClient/ServerExchange/registration_server.py) on
// 127.0.0.1, 127.0.0.2 and 127.0.0.3, with the stand-in engine answering the service
// questions, a scripted ICMP network for the distance probes, relay lists written by
// dnspython and the waits taken through the sleep hook.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/URLs/URL.h"
#include "Platform/Universe/URLs/URLInfo.h"
#include "VYRClient/Settings/ClientSettingAccessors.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/ServerExchange/RegistrationManager.h"
#include "VYRClient/ServerExchange/RelaySelect.h"
#include "VYRClient/ServerExchange/ReportManager.h"
#include "VYRClient/ServiceLoop/VantirContext.h"
#include "tests/Platform/Universe/HostSelector/ScriptedNetwork.h"
#include "tests/Platform/Universe/ServiceURLs/ServiceURLsTestSupport.h"
#include "tests/TestSupport/AgentServer.h"
#include "tests/TestSupport/ScriptedServer.h"
#include "tests/TestSupport/StandInEngine.h"
#include "tests/VYRClient/ClientFixture.h"

namespace {

using client_test::ClientSetting;
using test_support::ReadWholeFile;

const std::string cProgram = "/cgi-bin/vtmarven/clientregister.exe";

// The relay peer: relay_server.py.
class RelayServer : public test_support::ScriptedServer {
public:
  RelayServer() : ScriptedServer("tests/VYRClient/ServerExchange/relay_server.py") {}
};

// Makes one JSON name and value pair, without escaping; the rows join several with commas to form
// the field list of an answer.
std::string Field(const std::string& name, const std::string& value) { return "[\"" + name + "\", \"" + value + "\"]"; }

class RelaySelectTest : public client_test::ClientFixture {
protected:
  void SetUp() override {
    ClientFixture::SetUp();
    WriteSettingsWithTrace({}, {client_test::ClientSetting{"_VYRClient_Comm_ListenEnable", "0", ""}});
  }
  // Each call moves the mark to the end of the trace, so a row of the table searches just the
  // lines its own check wrote.
  std::string NewTrace() {
    const std::string all = ReadWholeFile(trace);
    const std::string added = all.size() >= seen ? all.substr(seen) : all;
    seen = all.size();
    return added;
  }

  RelayServer server;
  size_t seen = 0;
};

// One peer answers as the candidate relay and as this machine's own relay, so its request list
// shows the full order of questions: status, then the computer id, then whether that id is a
// descendant.
TEST_F(RelaySelectTest, RemoteDownloadRelayChecksServiceAndLoop) {
  // The action site's port leads the descendant question to the same peer.
  const std::string site = "http://" + server.Authority() + "/cgi-bin/vtgather.exe?Site";
  const std::string status = Field("X-Vantir-TeskClient-Status", "ok");
  const std::string gather = Field("X-Sorvel-Site-Gather-Url", site);
  const std::string id = Field("X-Vantir-TeskClient-GetComputerId-Result", "4321");
  const std::string version = "GET " + cProgram + "?RequestType=Version HTTP/1.0";
  const std::string getId = "GET " + cProgram + "?RequestType=GetComputerID HTTP/1.0";
  // The id in this request is the one the peer gave in its answer to the question before, so the
  // row also proves that the id is passed on.
  const std::string descendant = "GET " + cProgram + "?RequestType=IsDescendant&ComputerID=4321 HTTP/1.0";
  // The result is the decision and the two flags describe the relay, so a descendant is rejected
  // with both flags still true. The loop check needs checkLoop and a relay that carries control:
  // the first row asks for it but stops after one request, as its relay offers downloads alone.
  // Without a computer id the check ends at id 0 and rejects the relay without asking the
  // descendant question.
  struct Case {
    const char* name;
    bool checkLoop;
    std::string fields;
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
  // The peer keeps its requests across rows, so each row compares the lines from this index on.
  // The first two rows make one request each, and the third therefore starts at index 2 and must
  // find its three.
  size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Control("{\"fields\": [" + c.fields + "]}");
    // Starting from the opposite values shows that the check writes both flags, even when it
    // rejects the relay.
    bool downloads = !c.downloads, control = !c.control;
    const Stringy relay(server.Authority().c_str());
    EXPECT_EQ(IsRemoteDownloadRelay(c.checkLoop, relay, info, downloads, control), c.result);
    EXPECT_EQ(downloads, c.downloads);
    EXPECT_EQ(control, c.control);

    const std::vector<std::string> lines = server.Requests();
    // The iterator arithmetic below needs at least as many lines as before.
    ASSERT_GE(lines.size(), before);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()), c.requests);
    before = lines.size();
    const std::string text = NewTrace();
    size_t at = text.find("DebugMessage (Checking if " + server.Authority() +
                          " is a VYRRelay capable of supporting download traffic.)");
    ASSERT_NE(at, std::string::npos) << text;
    for (const std::string& line : c.trace) {
      // The search goes on from the start of the previous match, which keeps the order because the
      // expected lines of a row differ from one another.
      at = text.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    }
    if (!c.checkLoop || !c.control) {
      EXPECT_EQ(text.find("checking for loop"), std::string::npos) << text;
    }
  }
}

// The name is the first label of the host and the domain is what follows the first dot; user, port
// and path do not count. A numeric address would fall apart at its dots, so it becomes the single
// label VYR10_1_2_3 with no domain. A trailing dot leaves an empty domain, and a URL without an
// authority gives two empty texts.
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

// ---------------------------------------------------------------- the selection

// A registration peer on one loopback address.
class Peer : public test_support::ScriptedServer {
public:
  // The address is a parameter because the tests tell relays apart by loopback address, while
  // peers on the same address differ by port.
  explicit Peer(const std::string& address)
      : ScriptedServer("tests/VYRClient/ServerExchange/registration_server.py", address) {}
  std::string Url() const { return "http://" + Authority() + "/"; }
  // The requests so far whose line holds the text.
  int Count(const std::string& part) const {
    // Counts request lines, not matches, so a line that held the text twice would add one.
    int count = 0;
    for (const std::string& line : Requests())
      if (line.find(part) != std::string::npos) ++count;
    return count;
  }
  // The characters after the request type pin it down: a registration goes on with further
  // parameters, while a version query ends there and is followed by the space before HTTP/1.0. The
  // counts run from the start of the peer, so a test with several selections has to subtract.
  int Registrations() const { return Count("?RequestType=RegisterMe&"); }
  int VersionQueries() const { return Count("?RequestType=Version "); }
};

// The path is the same as for the relay questions; the RequestType parameter alone tells a
// registration from them.
const std::string cRegistrationPath = "/cgi-bin/vtmarven/clientregister.exe";

// The waits asked for, in milliseconds. They live at file scope because the sleep hook captures
// nothing, and StartCase empties them.
std::vector<int> sleeps;

// These two build the trace lines in their exact form. Without a label there are two spaces before
// the bracket, as in "Relay Selection:  (Going direct.)"; with one the label stands between them,
// as in "Relay Selection: Attempt to select (x)".
std::string One(const std::string& text) { return "Relay Selection:  (" + text + ")"; }
std::string Two(const std::string& a, const std::string& b) { return "Relay Selection: " + a + " (" + b + ")"; }

// Each line must appear after the one before it.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    // The next search starts behind the match, so a line listed twice must also appear twice in
    // the trace.
    const size_t found = text.find(line, at);
    // A fatal failure leaves this helper but not the test that called it, so the checks after the
    // call still run.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
    at = found + line.size();
  }
}

class RelaySelectionTest : public client_test::ClientFixture {
protected:
  void SetUp() override {
    ClientFixture::SetUp();
    // The engine has to be loaded before StartCase, which looks up one of its functions to set the
    // service answers.
    ASSERT_NE(test_support::StandInEngine(), nullptr) << "the stand-in engine did not load";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    // The scripted network is given the two relay addresses but not this computer's own, to which
    // no distance probe may go.
    network.Add(IPAddress(127, 0, 0, 2), 0);
    network.Add(IPAddress(127, 0, 0, 3), 0);
    StartCase();
  }
  void TearDown() override {
    // The engine answers and the selection and registration state are static and would outlive the
    // fixture object, so they are put back before the base fixture is taken down.
    SetServiceAnswers(-1, -1);
    ResetRelaySelectForTests();
    RegistrationManager::ResetForTests();
    ClientFixture::TearDown();
  }

  // Every agent object afresh, no previous relay, no service on this computer.
  void StartCase() {
    // The resets come before the storage location, socket maker and sleep hook are set, so that no
    // reset can undo them. Table tests that need a clean agent call this again for each row; the
    // peers are not restarted by it.
    client_test::ResetAgentState();
    RegistrationManager::ResetForTests();
    StoragePath::SetStorageLocation(FileLocation(storage.c_str()));
    ResetRelaySelectForTests();
    // The maker captures this fixture and its network member, so it must not be called once the
    // fixture is gone.
    SetICMPSocketMakerForTests([this] { return network.Socket(); });
    sleeps.clear();
    // The hook notes the length of the wait and returns at once, so a test can check waits of
    // minutes without spending them.
    ControlManager::SetSleepHookForTests([](int milliseconds, bool) { sleeps.push_back(milliseconds); });
    SetServiceAnswers(0, 0);
    // A list left by an earlier row would turn a row without a relay list into one with
    // candidates. The result is ignored because the file is often absent.
    std::remove((folder + "/Relays.dat").c_str());
    // Taken last, so that trace lines from earlier rows and from the resets are not searched.
    seen = ReadWholeFile(trace).size();
  }
  void SetServiceAnswers(int mainGather, int relay) {
    // The function is found by its name in the loaded engine, so nothing but this cast states its
    // signature; the two have to agree.
    auto set = test_support::StandInEntry<void (*)(int, int)>("Stand_In_Set_Service_Answers");
    ASSERT_NE(set, nullptr);
    set(mainGather, relay);
  }
  // Client settings (the listener off, the trace on) and any further settings text.
  void Settings(std::vector<ClientSetting> client, const std::string& extra = "") {
    // The list is taken by value so that the listener and trace settings can be appended to it.
    // The extra text goes behind the client settings as it stands, so it must open with a section
    // header of its own.
    client.push_back({"_VYRClient_Comm_ListenEnable", "0", ""});
    client.push_back({"_VYRClient_EMsg_Detail", "10", ""});
    client.push_back({"_VYRClient_EMsg_File", trace, ""});
    WriteSettings(client_test::SettingsText({}, client) + extra);
    // This follows the write because it would otherwise run while the previous settings were still
    // in place.
    EMsg::SetLogDetail();
  }
  // Relays.dat from the dnspython statements that fill the reply `r`.
  void RelayList(const std::string& records) {
    // The records are Python statements that act on r, each ending in a newline. The QR and AA
    // flags make the message an authoritative reply, and a row can still spoil it, as the one that
    // sets NXDOMAIN does. Call this after StartCase, which deletes the file.
    const std::string reply = service_test::DnspythonMessage(
        "r = dns.message.Message(id=0)\nr.flags = dns.flags.QR | dns.flags.AA\n" + records);
    ASSERT_FALSE(reply.empty());
    ASSERT_TRUE(test_support::WriteWholeFile(folder + "/Relays.dat", reply));
  }
  // The record text is priority, weight, port and target: priority 1 and port 8080 give "1 0 8080
  // r2.lab.test.". The owner is the masthead name that DefaultRelayMastheadName derives from the
  // action site's numeric loopback host, so it has to change if the site peer moves to another
  // address.
  static std::string Service(int priority, int port, const std::string& target) {
    return "r.answer.append(dns.rrset.from_text('VYR127_0_0_1.', 300, 'IN', 'SRV', '" + std::to_string(priority) +
           " 0 " + std::to_string(port) + " " + target + "'))\n";
  }
  // The owner must equal the target of a service record, closing dot included, for the address to
  // belong to that candidate.
  static std::string Address(const std::string& owner, const std::string& address) {
    return "r.additional.append(dns.rrset.from_text('" + owner + "', 300, 'IN', 'A', '" + address + "'))\n";
  }
  // The order matters: the action site is recorded and this computer's addresses are listed before
  // the selection runs, because candidates at one of those addresses are passed over.
  bool Select() {
    OptionsManager::The().SetActionSiteInfo(URL(ConstData(siteUrl.c_str())));
    ControlManager::The().InitIPAddressList();
    return RelaySelect(URL(ConstData(siteUrl.c_str())), FileLocation(folder.c_str()));
  }
  // Unlike the helper of the same name in the relay check fixture, this one leaves the mark alone,
  // so repeated calls return the whole trace since StartCase.
  std::string NewTrace() {
    const std::string all = ReadWholeFile(trace);
    return all.size() >= seen ? all.substr(seen) : all;
  }
  // "(none)" stands for a setting that is absent or cannot be read, which keeps it apart from one
  // that exists with an empty value.
  std::string Setting(const char* name) {
    char value[1024];
    bool exists = false;
    if (!GetSettingValueString(name, value, sizeof value, exists) || !exists) return "(none)";
    return value;
  }
  std::string RegistrationUrl(const std::string& authority) const { return "http://" + authority + cRegistrationPath; }
  // The status header makes the peer a relay for downloads, and the gather URL of this test's site
  // makes it one for control too. A peer controlled with "{}" sends neither but still accepts
  // registrations.
  std::string RelayFields(bool gather) const {
    std::string fields = "[\"X-Vantir-TeskClient-Status\", \"ok\"]";
    if (gather) fields += ", [\"X-Sorvel-Site-Gather-Url\", \"" + siteUrl + "\"]";
    return "{\"fields\": [" + fields + "]}";
  }

  const std::string folder = scratch / "actionsite";
  Peer site{"127.0.0.1"};
  Peer relay2{"127.0.0.2"};
  Peer relay3{"127.0.0.3"};
  // Shares the loopback address of the site but has its own port. It plays a relay setting that
  // points back at this computer.
  Peer own{"127.0.0.1"};
  // Members are initialised in the order they are declared, so this has to stay below site, whose
  // port it reads.
  const std::string siteUrl = "http://" + site.Authority() + "/cgi-bin/vtgather.exe?Site";
  scripted_network::Network network;
  size_t seen = 0;
};

// Each row runs one selection and checks it from four sides: the requests the peers received, the
// order of the trace, the selected entry, and the settings left behind. The site peer has two
// parts: with the relay answer at 1 it is also this computer's own relay, so a registration
// through the local relay is counted under site even when another relay was chosen as parent.
TEST_F(RelaySelectionTest, EveryPathEndsInARegistrationThroughItsChoice) {
  const std::string a2 = relay2.Authority(), a3 = relay3.Authority(), as = site.Authority();
  const std::string lab = "lab.test";
  struct Case {
    const char* name;
    // At most one of these is 1 in a row. The first marks the root server, which registers with
    // itself and ignores any relay list; the second marks an agent with a relay service beside it,
    // which is asked for its status first.
    int mainGather, relay;  // the engine's answers
    std::vector<ClientSetting> settings;
    std::string relayList;  // dnspython statements; empty: no Relays.dat
    std::string siteControl, relay2Control;
    bool result;
    // Requests made by this row, failed ones included. In the row where the first relay answers
    // 500 the numbers are 0, 3, 1, 0: three attempts at relay2, then one at relay3 that succeeds.
    std::array<int, 4> registrations;   // site, relay2, relay3, own
    std::array<int, 2> versionQueries;  // site (the local relay), relay2
    std::vector<std::string> trace;     // in order
    // Text that must not occur, which proves that a path was not taken; "selection." covers both
    // the manual and the automatic heading.
    std::vector<std::string> absent;
    std::string selected;       // the selected relay's address text; empty: the empty entry
    // An empty text skips the check, while "(none)" demands that the setting be absent.
    std::string parentSetting;  // __Relay_Control_Server1 afterwards
  } cases[] = {
      {"root server",
       1,
       0,
       {{"__RelaySelect_Automatic", "1", ""}, {"_VYRClient_Relay_SelectDomain", lab, ""}},
       Service(1, relay2.Port(), "r2.lab.test.") + Address("r2.lab.test.", "127.0.0.2"),
       "{}",
       "{}",
       true,
       {1, 0, 0, 0},
       {0, 0},
       {One("Main Relay"), One("Attempt to register with " + RegistrationUrl(as)), One("Selection Complete")},
       {"selection.", "Attempt to select", "For agent"},
       "",
       ""},
      {"control data off",
       0,
       0,
       {{"_VYRClient_Relay_ControlData", "0", ""}, {"__RelayServer1", relay2.Url(), ""}},
       "",
       "{}",
       "{}",
       true,
       {1, 0, 0, 0},
       {0, 0},
       {Two("Attempting to register via with parent.", RegistrationUrl(as)), One("Selection Complete")},
       {"selection.", "Attempt to select", "For agent"},
       "",
       "(none)"},
      {"manual: the first relay",
       0,
       0,
       {{"__RelayServer1", relay2.Url(), ""}, {"__RelayServer2", relay3.Url(), ""}},
       "",
       "{}",
       "{}",
       true,
       {0, 1, 0, 0},
       {0, 0},
       {One("For agent only."), One("Manual selection."), Two("Attempt to select", a2),
        Two("Attempting to register via with parent.", RegistrationUrl(a2)), One("Selection Complete")},
       {a3, "Going direct."},
       a2,
       "(none)"},
      {"manual: the first relay refuses, the second registers",
       0,
       0,
       {{"__RelayServer1", relay2.Url(), ""}, {"__RelayServer2", relay3.Url(), ""}},
       "",
       "{}",
       "{\"http_status\": 500}",
       true,
       {0, 3, 1, 0},
       {0, 0},
       {One("Manual selection."), Two("Attempt to select", a2), Two("Attempt to select", a3),
        Two("Attempting to register via with parent.", RegistrationUrl(a3)), One("Selection Complete")},
       {"Going direct."},
       a3,
       "(none)"},
      {"manual: this computer's own address is never tried",
       0,
       0,
       {{"__RelayServer1", own.Url(), ""}, {"__RelayServer2", relay2.Url(), ""}},
       "",
       "{}",
       "{}",
       true,
       {0, 1, 0, 0},
       {0, 0},
       {One("Manual selection."), Two("Attempt to select", a2), One("Selection Complete")},
       {"Attempt to select (127.0.0.1", "Going direct."},
       a2,
       "(none)"},
      {"manual: none configured",
       0,
       0,
       {},
       "",
       "{}",
       "{}",
       true,
       {1, 0, 0, 0},
       {0, 0},
       {One("For agent only."), One("Manual selection."), One("Going direct."),
        Two("Attempting to register via with parent.", RegistrationUrl(as)), One("Selection Complete")},
       {"Attempt to select"},
       "",
       "(none)"},
      {"relay list: names below the domain become addresses",
       0,
       0,
       {{"__RelaySelect_Automatic", "1", ""}, {"_VYRClient_Relay_SelectDomain", lab, ""}},
       Service(2, relay3.Port(), "r3.lab.test.") + Service(1, relay2.Port(), "r2.lab.test.") +
           Address("r2.lab.test.", "127.0.0.2") + Address("r3.lab.test.", "127.0.0.3"),
       "{}",
       "{}",
       true,
       {0, 1, 0, 0},
       {0, 0},
       {One("Automatic selection."), Two("Attempt to select", a2),
        Two("Attempting to register via with parent.", RegistrationUrl(a2)), One("Selection Complete")},
       {a3, "Going direct."},
       a2,
       "(none)"},
      {"relay list: a one-label name ending in a dot is used as a host",
       0,
       0,
       {{"__RelaySelect_Automatic", "1", ""}},
       Service(1, site.Port(), "localhost.") + Address("localhost.", "127.0.0.2"),
       "{}",
       "{}",
       true,
       {1, 0, 0, 0},
       {0, 0},
       {Two("Attempt to select", "127.0.0.2:" + std::to_string(site.Port())),
        Two("Attempting to register via with parent.", RegistrationUrl("localhost:" + std::to_string(site.Port()))),
        One("Selection Complete")},
       {"Going direct."},
       "127.0.0.2:" + std::to_string(site.Port()),
       "(none)"},
      {"relay list missing",
       0,
       0,
       {{"__RelaySelect_Automatic", "1", ""}},
       "",
       "{}",
       "{}",
       true,
       {1, 0, 0, 0},
       {0, 0},
       {One("Automatic selection."), One("Going direct."), One("Selection Complete")},
       {"Attempt to select"},
       "",
       "(none)"},
      {"relay list that is no good reply",
       0,
       0,
       {{"__RelaySelect_Automatic", "1", ""}, {"_VYRClient_Relay_SelectDomain", lab, ""}},
       "r.set_rcode(dns.rcode.NXDOMAIN)\n" + Service(1, relay2.Port(), "r2.lab.test.") +
           Address("r2.lab.test.", "127.0.0.2"),
       "{}",
       "{}",
       true,
       {1, 0, 0, 0},
       {0, 0},
       {One("Automatic selection."), One("Going direct."), One("Selection Complete")},
       {"Attempt to select"},
       "",
       "(none)"},
      {"local relay serving control: registers through it to the relay",
       0,
       1,
       {{"__RelayServer1", relay2.Url(), ""}},
       "",
       RelayFields(true),
       RelayFields(true),
       true,
       {1, 0, 0, 0},
       {1, 1},
       {One("For agent with local relay."), One("Manual selection."), Two("Attempt to select", a2),
        Two("Attempting to register via local relay to potential parent.", "http://" + a2),
        One("Attempt to register with " + RegistrationUrl(as)), One("Selection Complete")},
       {"checking for loop", "Going indirect"},
       a2,
       "http://" + a2},
      {"local relay serving downloads only: registers with the relay directly",
       0,
       1,
       {{"__RelayServer1", relay2.Url(), ""}},
       "",
       RelayFields(false),
       "{}",
       true,
       {0, 1, 0, 0},
       {1, 0},
       {One("For agent with local relay."), One("Manual selection."), Two("Attempt to select", a2),
        Two("Attempting to register via with parent.", RegistrationUrl(a2)), One("Selection Complete")},
       {},
       a2,
       "(none)"},
      {"local relay with automatic selection not enabled",
       0,
       1,
       {{"__RelaySelect_Automatic", "1", ""}, {"__RelayServer1", relay2.Url(), ""}},
       "",
       RelayFields(true),
       "{}",
       true,
       {1, 0, 0, 0},
       {1, 0},
       {One("For agent with local relay."),
        One("Local relay going indirect to root(ignoring automatic due to Relay Enable Automatic Selection "
            "setting)."),
        Two("Attempting to register via local relay to potential parent.", "http://" + as), One("Selection Complete")},
       {"selection.", "Attempt to select"},
       "",
       "http://" + as},
      {"local relay: a relay that is no relay for control is passed over",
       0,
       1,
       {{"__RelayServer1", relay2.Url(), ""}},
       "",
       RelayFields(true),
       RelayFields(false),
       true,
       {1, 0, 0, 0},
       {1, 1},
       {Two("Attempt to select", a2), One("Going indirect to root."),
        Two("Attempting to register via local relay to potential parent.", "http://" + as), One("Selection Complete")},
       {},
       "",
       "http://" + as},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartCase();
    Settings(c.settings);
    if (!c.relayList.empty()) RelayList(c.relayList);
    // StartCase has set both answers to 0, so the row's own answers have to come after it.
    SetServiceAnswers(c.mainGather, c.relay);
    site.Control(c.siteControl);
    relay2.Control(c.relay2Control);
    // These two play the same part in each row; their counts show whether they were contacted.
    relay3.Control("{}");
    own.Control("{}");
    const Peer* peers[] = {&site, &relay2, &relay3, &own};
    // The peers live through the whole table, so the counts before the selection are kept and
    // subtracted afterwards: 4 registrations now and 1 before make 3 for this row.
    std::array<int, 4> registrations{};
    for (int i = 0; i < 4; ++i) registrations[i] = peers[i]->Registrations();
    const std::array<int, 2> versions = {site.VersionQueries(), relay2.VersionQueries()};

    EXPECT_EQ(Select(), c.result);
    for (int i = 0; i < 4; ++i) registrations[i] = peers[i]->Registrations() - registrations[i];
    EXPECT_EQ(registrations, c.registrations);
    EXPECT_EQ(site.VersionQueries() - versions[0], c.versionQueries[0]);
    EXPECT_EQ(relay2.VersionQueries() - versions[1], c.versionQueries[1]);
    const std::string text = NewTrace();
    ExpectInOrder(text, c.trace);
    for (const std::string& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;

    const HostSelectorEntry& selected = SelectedHostSelectorEntry();
    // With no relay chosen the entry must hold its empty values: priority at the 16-bit maximum
    // 65535 and both distances at 255, so they cannot be taken for a real candidate at distance 0.
    if (c.selected.empty()) {
      EXPECT_TRUE(selected.name.empty());
      EXPECT_EQ(selected.address, IPAddress());
      EXPECT_EQ(selected.port, 0);
      EXPECT_EQ(selected.priority, 65535);
      EXPECT_EQ(selected.minimumDistance, 255);
      EXPECT_EQ(selected.maximumDistance, 255);
    } else {
      // The comparison uses the address and not the name, so the relay list rows also prove that a
      // listed name was turned into the address from its record.
      EXPECT_EQ(c.selected, std::to_string(selected.address.Octet(0)) + "." +
                                std::to_string(selected.address.Octet(1)) + "." +
                                std::to_string(selected.address.Octet(2)) + "." +
                                std::to_string(selected.address.Octet(3)) + ":" + std::to_string(selected.port));
    }
    if (!c.parentSetting.empty()) {
      EXPECT_EQ(Setting("__Relay_Control_Server1"), c.parentSetting);
    }
    // The root server and the direct-only agent go before the root server is recorded.
    const bool recorded = c.mainGather == 0 && c.name != std::string("control data off");
    EXPECT_EQ(Setting("__Relay_Control_RootServer"), recorded ? siteUrl : "(none)");
  }
  // No probe ever went to this computer's own address.
  EXPECT_TRUE(network.PingsTo(IPAddress(127, 0, 0, 1)).empty());
}

// Two candidates of one priority at one distance: the first selection draws one by
// weight, every later one keeps it while the group looks the same.
TEST_F(RelaySelectionTest, ALaterSelectionKeepsThePreviousRelay) {
  // Both peers share one address, so the port alone tells which of them was chosen.
  Peer first("127.0.0.1"), second("127.0.0.1");
  Settings({{"__RelaySelect_Automatic", "1", ""}});
  // Both named localhost, so each registers at its own port on 127.0.0.1.
  RelayList("r.answer.append(dns.rrset.from_text('VYR127_0_0_1.', 300, 'IN', 'SRV', '1 10 " +
            std::to_string(first.Port()) + " localhost.', '1 10 " + std::to_string(second.Port()) + " localhost.'))\n" +
            Address("localhost.", "127.0.0.2"));
  ASSERT_TRUE(Select());
  // The first draw may go either way, so the test reads the outcome and derives from it which peer
  // must be kept and which must stay unused.
  const uint16_t chosen = SelectedHostSelectorEntry().port;
  ASSERT_TRUE(chosen == first.Port() || chosen == second.Port()) << chosen;
  const Peer& kept = chosen == first.Port() ? first : second;
  const Peer& other = chosen == first.Port() ? second : first;
  // There is no StartCase in between, as that would forget the previous relay. If each round drew
  // afresh with equal weights, five repeats would agree with the first in 1 of 32 runs.
  for (int again = 0; again < 5; ++again) {
    ASSERT_TRUE(Select());
    EXPECT_EQ(SelectedHostSelectorEntry().port, chosen);
  }
  // One registration from the first selection and five from the repeats.
  EXPECT_EQ(kept.Registrations(), 6);
  EXPECT_EQ(other.Registrations(), 0);
}

TEST_F(RelaySelectionTest, ReportsGoThroughTheRelayTheAgentRegisteredWith) {
  // This peer takes registrations and reports alike, so one server can show that both went to the
  // same relay. The second relay is configured as an alternative that must stay unused.
  test_support::AgentServer relay("127.0.0.2");
  Settings({{"__RelayServer1", relay.Base() + "/", ""}, {"__RelayServer2", relay3.Url(), ""}});
  ASSERT_TRUE(Select());
  EXPECT_EQ(relay.Registrations(), 1u);
  EXPECT_EQ(relay3.Registrations(), 0);
  EXPECT_EQ(site.Registrations(), 0);

  Stringy url;
  // The report URL depends on the relay recorded by the selection, so it has to be built after
  // Select.
  OptionsManager::The().BuildReportUrl(url);
  EXPECT_EQ(std::string(url.GetText()), relay.Base() + "/cgi-bin/vtmarven/PostResults.exe");
  const std::string report = scratch / "report";
  const std::string content = "ResultsMessageVersion: 1.2\r\n\r\n===\r\n";
  ASSERT_TRUE(test_support::WriteWholeFile(report, content));
  EXPECT_TRUE(ReportManager::The().PostReport(url.GetText(), report.c_str()));
  EXPECT_EQ(relay.Reports(), 1u);
  // The file is the peer's record of the first report, and its content must match what was
  // written, line ends included.
  EXPECT_EQ(relay.LogFile("report-1.txt"), content);
}

// The table covers the registration of this path; here the options it leaves are checked. Although
// a relay is configured, the control server is the action site, and the URL of a local download
// relay stays empty.
TEST_F(RelaySelectionTest, ControlDataOffRedirectsOnlyDownloads) {
  Settings({{"_VYRClient_Relay_ControlData", "0", ""}, {"__RelayServer1", relay2.Url(), ""}});
  ASSERT_TRUE(Select());
  EXPECT_FALSE(OptionsManager::The().GetDownloadsFromControlServer());
  Stringy download;
  OptionsManager::The().BuildLocalDownloadRelayUrl(download);
  EXPECT_STREQ(download.GetText(), "");
  // The control server is kept as an authority with a closing slash and no scheme.
  EXPECT_EQ(OptionsManager::The().RelayControlServer().GetText(), site.Authority() + "/");
}

TEST_F(RelaySelectionTest, ASilentLocalRelayCostsThreeQueriesAndTwoWaits) {
  // SetUp has already run StartCase, so this answer stays in force for the selection below.
  SetServiceAnswers(0, 1);
  Settings({{"__RelayServer1", relay2.Url(), ""}});
  site.Control("{}");  // answers registrations, but no relay status
  EXPECT_TRUE(Select());
  const std::vector<std::string> requests = site.Requests();
  // Three status queries and one registration. The check is fatal because the lines below index
  // the list up to 3.
  ASSERT_EQ(requests.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(requests[i], "GET " + cRegistrationPath + "?RequestType=Version HTTP/1.0");
  EXPECT_NE(requests[3].find("?RequestType=RegisterMe&"), std::string::npos);
  // Three queries have two gaps between them. The first wait must lie between 30 and 45 seconds
  // and the second above zero and at most 120 seconds, so the limits hold whatever the exact
  // lengths are.
  ASSERT_EQ(sleeps.size(), 2u);
  EXPECT_GE(sleeps[0], 30000);
  EXPECT_LE(sleeps[0], 45000);
  EXPECT_GT(sleeps[1], 0);
  EXPECT_LE(sleeps[1], 120000);
  ExpectInOrder(NewTrace(), {One("For agent with local relay."), One("Local relay not responding, going direct."),
                             Two("Attempting to register via with parent.", RegistrationUrl(site.Authority()))});
  // A local relay that does not respond sends the agent straight to the action site; the
  // configured relay is not even tried.
  EXPECT_TRUE(relay2.Requests().empty());
}

// A recent registration list is what turns the loop check on. The table has a row with the same
// two relay answers but no list, and there relay2 is accepted as parent; here it gives no computer
// id, counts as a loop and is passed over for the root server.
TEST_F(RelaySelectionTest, WithARecentRegistrationListARelayWithoutAnIdIsRejected) {
  const std::string list = scratch / "registrations.dat";
  ASSERT_TRUE(test_support::WriteWholeFile(list, "x"));
  SetServiceAnswers(0, 1);
  Settings({{"__RelayServer1", relay2.Url(), ""}},
           "[SOFTWARE\\Vantir\\Marven Server\\ClientRegister]\nRegistrationList Location = " + list + "\n");
  // Checked first because without a recent list the relay would be accepted, and the failures
  // further down would hide the cause.
  ASSERT_TRUE(RelayRegistrationListIsRecent());
  site.Control(RelayFields(true));
  relay2.Control(RelayFields(true));  // no computer id
  EXPECT_TRUE(Select());
  ExpectInOrder(NewTrace(),
                {Two("Attempt to select", relay2.Authority()), One("Recent relay checking for loop."),
                 Two("ID of potential relay is", "0"), One("Rejecting relay because it would introduce a loop."),
                 One("Going indirect to root."),
                 Two("Attempting to register via local relay to potential parent.", "http://" + site.Authority())});
  EXPECT_EQ(relay2.Registrations(), 0);
  // The id was asked for once, while the registration count above shows that the rejected relay
  // received no registration.
  EXPECT_EQ(relay2.Count("?RequestType=GetComputerID "), 1);
  EXPECT_EQ(site.Registrations(), 1);
  // The root server becomes the parent, although the registration itself went through the local
  // relay.
  EXPECT_EQ(Setting("__Relay_Control_Server1"), "http://" + site.Authority());
}

TEST_F(RelaySelectionTest, AStopBeforeTheCandidatesEndsTheSelection) {
  Settings({{"__RelayServer1", relay2.Url(), ""}});
  // The request is made after SetUp, whose resets would come before it, and ahead of the
  // selection. The selection still works out its kind, then leaves before it contacts a candidate
  // or falls back to the action site.
  ControlManager::SetStopRequest();
  EXPECT_FALSE(Select());
  ExpectInOrder(NewTrace(), {One("For agent only."), One("Manual selection."), One("Exiting.")});
  EXPECT_TRUE(relay2.Requests().empty());
  EXPECT_TRUE(site.Requests().empty());
}

// Age is measured from the file's time stamp, and its one-byte content does not matter. An age
// setting below an hour is raised to 3600 seconds: with "60" a file of 1800 seconds is recent and
// one of 7200 is not. With 10800, 7200 seconds pass and 14400 do not. Without a setting the limit
// lies between the two and four days of the rows.
TEST_F(RelaySelectionTest, TheRegistrationListIsRecentWithinItsExpirationAge) {
  const std::string list = scratch / "registrations.dat";
  ASSERT_TRUE(test_support::WriteWholeFile(list, "x"));
  const std::string key = "[SOFTWARE\\Vantir\\Marven Server\\ClientRegister]\nRegistrationList Location = ";
  struct Case {
    const char* name;
    std::string extra;
    const char* age;  // the setting's value; null: absent
    long fileAgeSeconds;
    bool recent;
  } cases[] = {
      {"no location", "", nullptr, 0, false},
      {"empty location", key + "\n", nullptr, 0, false},
      {"missing file", key + list + ".missing\n", nullptr, 0, false},
      {"fresh, default age", key + list + "\n", nullptr, 10, true},
      {"two days, default age", key + list + "\n", nullptr, 2 * 86400, true},
      {"four days, default age", key + list + "\n", nullptr, 4 * 86400, false},
      {"empty age: three days", key + list + "\n", "", 2 * 86400, true},
      {"age below an hour is an hour", key + list + "\n", "60", 1800, true},
      {"age below an hour is an hour, older", key + list + "\n", "60", 7200, false},
      {"age of three hours", key + list + "\n", "10800", 7200, true},
      {"age of three hours, older", key + list + "\n", "10800", 4 * 3600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ClientSetting> settings;
    // Null leaves the setting out and "" writes it empty; the table tests these as separate cases.
    if (c.age) settings.push_back({"_MarvenServer_ClientRegister_IsDescendantExpirationAge", c.age, ""});
    Settings(settings, c.extra);
    // The file is given its age by moving its access and modification times back, so no row has to
    // wait. StartCase is not called between rows, so the rows pass just when the settings are
    // looked at again on each call.
    const time_t stamp = std::time(nullptr) - c.fileAgeSeconds;
    const utimbuf times{stamp, stamp};
    ASSERT_EQ(utime(list.c_str(), &times), 0);
    EXPECT_EQ(RelayRegistrationListIsRecent(), c.recent);
  }
}

TEST_F(RelaySelectionTest, ForbiddenAddressesAreThisComputersOwn) {
  // Select does this for the other tests; here the address list has to be filled by hand before it
  // is read.
  ControlManager::The().InitIPAddressList();
  std::vector<IPAddress> forbidden;
  GetForbiddenAddresses(forbidden);
  // The count is a separate function and must agree with the list it describes.
  EXPECT_EQ(GetForbiddenAddressesCount(), forbidden.size());
  // The loopback interface always carries 127.0.0.1; the other loopback addresses are not
  // an interface's.
  EXPECT_NE(std::find(forbidden.begin(), forbidden.end(), IPAddress(127, 0, 0, 1)), forbidden.end());
  EXPECT_EQ(std::find(forbidden.begin(), forbidden.end(), IPAddress(127, 0, 0, 2)), forbidden.end());
}

// The string values of the expression under the agent's engine context; "(failed)" when
// the engine refused it.
std::vector<std::string> UnderAgentContext(const std::string& text) {
  using R = RawInspectorEvaluator;
  // The expression is built in fixed steps: create it under the agent's context, add the text,
  // mark its end, coerce it to string, then walk its values. The caller owns it and has to delete
  // it.
  InspectorExpression* expression = R::Create_New_Inspector_Expression(&VantirContext::The());
  std::vector<std::string> values;
  try {
    R::Add_Text_To_Inspector_Expression(expression, text.data(), text.size());
    R::End_Text_Of_Inspector_Expression(expression);
    // The coercion lets values of another type, such as an address, be read as text.
    R::Coerce_Inspector_Expression(expression, "string", "string");
    for (const InspectorValue* v = R::First_Value_Of_Inspector_Expression(expression); v;
         v = R::Next_Value_Of_Inspector_Expression(expression))
      values.emplace_back(v->data, v->length);
  } catch (...) {
    // Assignment drops values collected before the failure, so a partial result cannot pass for a
    // full one.
    values = {"(failed)"};
  }
  // Placed after the handler so that it runs whether or not the engine threw.
  R::Delete_Inspector_Expression(expression);
  return values;
}

// The engine's relay group answers with the relay the last selection chose: the empty
// entry before any, then the relay at 127.0.0.2 that a manual selection took.
TEST_F(RelaySelectionTest, TheEngineContextNamesTheChosenRelay) {
  // Before a selection the chosen entry is the empty one, whose address reads as four zeros; this
  // call must therefore stay ahead of Select.
  EXPECT_EQ(UnderAgentContext("selected relay"), std::vector<std::string>{"0.0.0.0"});
  Settings({{"__RelayServer1", relay2.Url(), ""}});
  site.Control("{}");
  relay2.Control("{}");
  // The engine can name the relay once this has succeeded, so a failure ends the test here.
  ASSERT_TRUE(Select());
  EXPECT_EQ(UnderAgentContext("selected relay"), std::vector<std::string>{"127.0.0.2"});
}

}  // namespace
