// The action site of the real agent program against the gather server. Each test starts
// the server, signs action-site mastheads whose gather URL names its port with the
// masthead fixtures' action owner (make_action_site.py), publishes the site's list
// signed by that owner, and runs VYRClient in the foreground on a root of its own. The
// server is the action site's server too: the agent registers there (the answer gives
// the test's listen port), reports there and, once registered, gathers through its
// mirror path. The agent and the server are children started with posix_spawn and ended
// by their pids.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Universe/HTTP/GetPostHttp.h"

#include "tests/TestSupport/AgentRoot.h"
#include "tests/TestSupport/AgentRun.h"
#include "tests/TestSupport/AgentServer.h"
#include "tests/TestSupport/GatherSite.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/Actions/ActionSiteContent.h"
#include "tests/VYRClient/ClientFixture.h"
#include "tests/VYRClient/Datagrams.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using peer_process::ShellQuote;
using peer_process::SplitLines;
using test_support::Await;
using test_support::JsonText;
using test_support::LogEntries;
using test_support::ReadWholeFile;
using test_support::SpawnedAgent;
using test_support::TraceTexts;

constexpr auto cDeadline = test_support::cAgentDeadline;
const std::string cServiceLoop = "DebugMessage (Entering service loop)";

class ActionSiteGatherTest : public test_support::ScratchFolderTest {
protected:
  void SetUp() override {
    ASSERT_GT(server.Port(), 0);
    ASSERT_EQ(mkdir(storage.c_str(), 0755), 0);
    ASSERT_TRUE(test_support::InstallEngine(storage));
    port = client_test::FreeUdpPort();
    ASSERT_NE(port, 0);
    server.Control("{\"listen_port\": " + std::to_string(port) + "}");
    ASSERT_TRUE(test_support::WriteWholeFile(
        config, client_test::AgentSettingsText(test_support::AgentRootOptions(storage), port, trace)));
    const peer_process::CapturedRun made = peer_process::RunCaptureWithStatus(
        ShellQuote(VYR_PYTHON) + " " +
        ShellQuote(std::string(VYR_SOURCE_DIR) + "/tests/VYRClient/make_action_site.py") + " " + ShellQuote(mastheads) +
        " " + ShellQuote(server.Base()) + " " + ShellQuote(VYR_MASTHEAD_KEYS_DIR));
    ASSERT_EQ(made.status, 0) << made.output;
    gatherURL = SplitLines(made.output).at(0);
    Configure(original);
  }

  void Configure(const std::string& file) { ASSERT_TRUE(test_support::InstallActionMasthead(masthead, file)); }

  // Publishes the action site's list, signed by the masthead's owner, with these files
  // ({"name", "text"} objects).
  // With `revoked`, the signature also carries a CRL of the owner's registrar that lists
  // the owner.
  void PublishActionSite(int version, const std::string& files, bool revoked = false) {
    const test_support::PublishedSite site = server.PublishSite(
        "{\"site\": \"actionsite\", \"version\": " + std::to_string(version) +
        ", \"keys\": " + JsonText(mastheads + "/signer") +
        ", \"signer\": \"action\", \"revoked\": " + (revoked ? "true" : "false") + ", \"files\": " + files + "}");
    ASSERT_EQ(site.gatherURL, gatherURL);
  }

  // The agent with a fresh debug trace.
  // `environment`: further variables of the agent's ("NAME=value").
  std::unique_ptr<SpawnedAgent> Start(const std::vector<std::string>& environment = {}) {
    fs::remove(trace);
    const std::string output = Path("agent-" + std::to_string(++started));
    std::vector<std::string> variables{"VYRClientConfigPath=" + config,
                                       std::string(test_support::cActionMastheadVariable) + "=" + masthead};
    variables.insert(variables.end(), environment.begin(), environment.end());
    return std::make_unique<SpawnedAgent>(VYRCLIENT_PATH, std::vector<std::string>{"-NoService"}, variables, output,
                                          output + ".err");
  }
  bool Traced(const std::string& text) const { return test_support::Traced(trace, text); }
  // SIGTERM, then a clean exit.
  void Stop(SpawnedAgent& agent) {
    agent.Signal(SIGTERM);
    ASSERT_TRUE(agent.Wait(cDeadline));
    EXPECT_EQ(agent.ExitStatus(), 0) << agent.Errors();
  }

  size_t CountLogStarting(const std::string& start) const {
    const std::vector<std::string> entries = LogEntries(storage);
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(),
                                             [&](const std::string& entry) { return entry.rfind(start, 0) == 0; }));
  }
  size_t CountLog(const std::string& entry) const {
    const std::vector<std::string> entries = LogEntries(storage);
    return static_cast<size_t>(std::count(entries.begin(), entries.end(), entry));
  }
  bool AwaitTrace(const std::string& text) const {
    return Await([&] { return Traced(text); });
  }
  bool AwaitLog(const std::string& entry, size_t count = 1) const {
    return Await([&] { return CountLog(entry) >= count; });
  }
  // The site file once it holds the text.
  bool AwaitSiteFile(const std::string& name, const std::string& text) const {
    return Await([&] { return ReadWholeFile(actionSite + "/" + name) == text; });
  }
  std::string Requests() const {
    std::string all;
    for (const std::string& line : server.Requests()) all += line + "\n";
    return all;
  }
  static bool SameBytes(const std::string& a, const std::string& b) {
    return peer_process::RunCaptureWithStatus("cmp -s " + ShellQuote(a) + " " + ShellQuote(b)).status == 0;
  }
  // A first run that makes the action site and gathers the published list by its files.
  void FirstRun(const std::string& name, const std::string& text) {
    auto agent = Start();
    ASSERT_TRUE(AwaitSiteFile(name, text)) << ReadWholeFile(trace) << Requests();
    ASSERT_TRUE(AwaitLog("Successful Synchronization with SorvelSite (version 1)")) << ReadWholeFile(trace);
    Stop(*agent);
    // Registered before the loop, and then gathered through the server's mirror path.
    const std::vector<std::string> requests = server.Requests();
    EXPECT_EQ(test_support::CountRequests(requests, test_support::cRegistrationRequest), 1u) << Requests();
    EXPECT_GE(
        test_support::CountRequests(requests, "GET /cgi-bin/vtmarven/VYRGatherMirror.exe?url=" + gatherURL + "?Time="),
        1u)
        << Requests();
    EXPECT_TRUE(Traced("DebugMessage (Registered)"));
    ASSERT_TRUE(SameBytes(actionSite + "/Masthead", masthead));
  }

  test_support::GatherServer server;
  const std::string storage = Path("root");
  const std::string config = Path("VYRClient.config");
  const std::string masthead = Path("action.mh");
  const std::string trace = Path("trace.log");
  const std::string mastheads = Path("mastheads");
  const std::string original = mastheads + "/action-site.mh";
  const std::string resigned = mastheads + "/resigned.mh";
  const std::string actionSite = storage + "/__VYRData/Action Site";
  std::string gatherURL;
  uint16_t port = 0;
  int started = 0;
};

// The gathered list is signed by the owner of the masthead now configured: the new
// masthead replaces both stored copies without a client reset.
TEST_F(ActionSiteGatherTest, AMastheadResignedByItsOwnerReplacesTheStoredOnes) {
  PublishActionSite(1, "[{\"name\": \"alpha.txt\", \"text\": \"alpha\"}]");
  FirstRun("alpha.txt", "alpha");
  ASSERT_FALSE(SameBytes(original, resigned));

  Configure(resigned);
  auto agent = Start();
  ASSERT_TRUE(AwaitTrace(cServiceLoop)) << agent->Errors();
  Stop(*agent);
  EXPECT_TRUE(Traced("DebugMessage (Action site masthead changed)"));
  EXPECT_TRUE(Traced("DebugMessage (Action site masthead keys are compatible)")) << ReadWholeFile(trace);
  EXPECT_TRUE(SameBytes(actionSite + "/Masthead", masthead));
  EXPECT_TRUE(SameBytes(actionSite + "/masthead", masthead));
  EXPECT_EQ(CountLog("Action site masthead keys are not compatible, starting client reset"), 0u);
  EXPECT_EQ(CountLog("Client resetting"), 0u);
  EXPECT_EQ(ReadWholeFile(actionSite + "/alpha.txt"), "alpha");
}

// A gather by single files keeps the stored mastheads: the next start finds them equal
// to the configured one.
TEST_F(ActionSiteGatherTest, AGatherByFilesKeepsTheStoredMastheads) {
  PublishActionSite(1,
                    "[{\"name\": \"alpha.txt\", \"text\": \"alpha\"}, {\"name\": \"beta.txt\", \"text\": \"beta\"}]");
  FirstRun("beta.txt", "beta");
  const std::vector<std::string> requests = server.Requests();
  EXPECT_NE(std::find_if(
                requests.begin(), requests.end(),
                [](const std::string& line) { return line.find("/files/actionsite/alpha.txt") != std::string::npos; }),
            requests.end());
  EXPECT_TRUE(SameBytes(actionSite + "/masthead", masthead));

  auto agent = Start();
  ASSERT_TRUE(AwaitTrace(cServiceLoop)) << agent->Errors();
  Stop(*agent);
  EXPECT_TRUE(Traced("DebugMessage (Adding sites in map)"));
  EXPECT_FALSE(Traced("DebugMessage (Action site masthead changed)")) << ReadWholeFile(trace);
  EXPECT_TRUE(SameBytes(actionSite + "/Masthead", masthead));
  EXPECT_TRUE(SameBytes(actionSite + "/masthead", masthead));
}

// The server's epoch file changes between two gathers: the gather asks for a client
// reset, which the next pass performs.
TEST_F(ActionSiteGatherTest, AChangedEpochOnTheServerResetsTheClient) {
  PublishActionSite(1, "[{\"name\": \"ActionSiteEpoch.txt\", \"text\": \"epoch 1\\n\"}]");
  FirstRun("ActionSiteEpoch.txt", "epoch 1\n");
  EXPECT_EQ(CountLog("Action site epoch changed, starting client reset"), 0u);

  auto agent = Start();
  ASSERT_TRUE(AwaitTrace(cServiceLoop)) << agent->Errors();
  ASSERT_TRUE(AwaitLog("Successful Synchronization with SorvelSite (version 1)", 2));
  // A new epoch file has a new date: a file of the same size and date counts as current.
  PublishActionSite(2,
                    "[{\"name\": \"ActionSiteEpoch.txt\", \"text\": \"epoch 2\\n\","
                    " \"modified\": \"Wed, 06 Mar 2024 08:00:00 +0000\"}]");
  ASSERT_TRUE(client_test::SendDatagrams(port, "[form1(1, 6, 0)]"));  // GatherNow
  ASSERT_TRUE(AwaitLog("Client resetting")) << ReadWholeFile(trace);
  Stop(*agent);

  const std::vector<std::string> entries = LogEntries(storage);
  auto command = std::find(entries.begin(), entries.end(), "GatherNow command received");
  auto epoch = std::find(entries.begin(), entries.end(), "Action site epoch changed, starting client reset");
  auto reset = std::find(entries.begin(), entries.end(), "Client resetting");
  ASSERT_NE(command, entries.end());
  ASSERT_NE(epoch, entries.end());
  EXPECT_LT(command, epoch);
  EXPECT_LT(epoch, reset);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "Client resetting"), 1);
}

// A kill at any moment of a masthead replacement leaves the old or the new masthead
// under each name, and the next start loads the site and ends with the configured one
// under both (a kill between the two copies leaves the twin behind until then).
TEST_F(ActionSiteGatherTest, AKilledReplacementLeavesTheOldOrTheNewMasthead) {
  PublishActionSite(1, "[{\"name\": \"alpha.txt\", \"text\": \"alpha\"}]");
  FirstRun("alpha.txt", "alpha");
  // Negative: killed as soon as the trace tells the replacement has begun.
  const int delays[] = {-1, 0, 5, 10, 20, 40, 80, -1};
  std::string old = original;
  for (size_t i = 0; i < sizeof delays / sizeof delays[0]; ++i) {
    const std::string now = old == original ? resigned : original;
    SCOPED_TRACE("delay " + std::to_string(delays[i]) + " ms, iteration " + std::to_string(i));
    Configure(now);
    {
      auto agent = Start();
      if (delays[i] < 0)
        Await([&] { return Traced("DebugMessage (Action site masthead changed)"); });
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(delays[i]));
      agent->Signal(SIGKILL);
      ASSERT_TRUE(agent->Wait(cDeadline));
    }
    for (const char* name : {"/Masthead", "/masthead"})
      EXPECT_TRUE(SameBytes(actionSite + name, old) || SameBytes(actionSite + name, now)) << name;

    auto agent = Start();
    ASSERT_TRUE(AwaitTrace(cServiceLoop)) << ReadWholeFile(trace) << agent->Errors();
    Stop(*agent);
    EXPECT_TRUE(SameBytes(actionSite + "/Masthead", now));
    EXPECT_TRUE(SameBytes(actionSite + "/masthead", now));
    EXPECT_EQ(CountLog("Client resetting"), 0u);
    old = now;
  }
}

// A gather refuses a list whose signature carries a CRL revoking its owner; the agent is
// killed as soon as the refusal is logged. The revocation was kept on disk: after the
// restart nothing that owner signed is taken, neither the configured masthead (the
// action site cannot be loaded and the agent ends) nor the owner's next list.
TEST_F(ActionSiteGatherTest, ARevocationLearnedByAGatherOutlivesAKill) {
  PublishActionSite(1, "[{\"name\": \"alpha.txt\", \"text\": \"alpha\"}]");
  FirstRun("alpha.txt", "alpha");
  // The registrar's key signs the CRL.
  for (const char* ext : {".pem", ".key"})
    fs::copy_file(std::string(VYR_MASTHEAD_KEYS_DIR) + "/action-registrar" + ext,
                  mastheads + "/signer/action-registrar" + ext);
  const std::string refused = "FAILED to Synchronize - ";
  {
    auto agent = Start();
    ASSERT_TRUE(AwaitTrace(cServiceLoop)) << agent->Errors();
    ASSERT_TRUE(AwaitLog("Successful Synchronization with SorvelSite (version 1)", 2)) << ReadWholeFile(trace);
    PublishActionSite(2, "[{\"name\": \"beta.txt\", \"text\": \"beta\"}]", true);
    ASSERT_TRUE(client_test::SendDatagrams(port, "[form1(1, 6, 0)]"));  // GatherNow
    ASSERT_TRUE(Await([&] { return CountLogStarting(refused) >= 1; })) << ReadWholeFile(trace);
    agent->Signal(SIGKILL);
    ASSERT_TRUE(agent->Wait(cDeadline));
  }
  EXPECT_FALSE(fs::exists(actionSite + "/beta.txt"));

  PublishActionSite(3, "[{\"name\": \"gamma.txt\", \"text\": \"gamma\"}]");
  const std::string taken = "Successful Synchronization with SorvelSite (version 3)";
  auto agent = Start();
  // Either it ends, or (had the revocation been lost) it takes version 3.
  ASSERT_TRUE(Await([&] { return agent->Wait(std::chrono::milliseconds(0)) || CountLog(taken) > 0; }))
      << ReadWholeFile(trace);
  EXPECT_EQ(CountLog(taken), 0u) << ReadWholeFile(trace);
  EXPECT_FALSE(fs::exists(actionSite + "/gamma.txt"));
  EXPECT_FALSE(agent->Running());
  EXPECT_NE(agent->ExitStatus(), 0);
  EXPECT_TRUE(Traced("FailedToLoadActionSite (" + masthead + ")")) << ReadWholeFile(trace);
  EXPECT_FALSE(Traced(cServiceLoop));
  EXPECT_EQ(ReadWholeFile(actionSite + "/alpha.txt"), "alpha");
}

// A client reset whose configured masthead can no longer be read ends the agent through
// its outer handler: the unexpected error is traced, the shut-down still runs in order
// (the lock released last) and the exit status says it failed.
// A server that sends one byte a second, in the site directory's header or body or in a
// listed file, holds a gather only until the transfer's time limit: the gather fails and
// the service loop goes on to answer a command.
TEST_F(ActionSiteGatherTest, ASlowSenderFailsTheGatherAndCommandsAreStillAnswered) {
  PublishActionSite(1, "[{\"name\": \"alpha.txt\", \"text\": \"alpha\"}]");
  const std::string directory = gatherURL.substr(server.Base().size());
  const std::string file = "/files/actionsite/alpha.txt";
  struct Case {
    const char* place;
    std::string path, where;
  };
  for (const Case& c : {Case{"directory header", directory, "header"}, Case{"directory body", directory, "body"},
                        Case{"file", file, "body"}}) {
    SCOPED_TRACE(c.place);
    fs::remove_all(storage + "/__VYRData");
    server.Control("{\"listen_port\": " + std::to_string(port) + ", \"trickle\": {" + JsonText(c.path) + ": " +
                   JsonText(c.where) + "}}");
    const size_t before = server.Requests().size();
    auto agent = Start({std::string(cTransferGraceVariable) + "=2"});
    ASSERT_TRUE(Await([&] {
      for (const std::string& entry : LogEntries(storage))
        if (entry.rfind("FAILED to Synchronize - ", 0) == 0) return true;
      return false;
    })) << ReadWholeFile(trace);
    const std::vector<std::string> requests = server.Requests();
    EXPECT_TRUE(std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                            [&](const std::string& line) { return line.find(c.path) != std::string::npos; }))
        << Requests();
    EXPECT_FALSE(fs::exists(actionSite + "/alpha.txt"));
    ASSERT_TRUE(client_test::SendDatagrams(port, "[form2(8, 3, 0, 0)]"));  // Refresh
    ASSERT_TRUE(AwaitLog("Refresh command received")) << ReadWholeFile(trace);
    Stop(*agent);
  }
}

TEST_F(ActionSiteGatherTest, AnUnreadableMastheadAtAClientResetEndsTheAgentInOrder) {
  PublishActionSite(1, "[{\"name\": \"ActionSiteEpoch.txt\", \"text\": \"epoch 1\\n\"}]");
  FirstRun("ActionSiteEpoch.txt", "epoch 1\n");
  auto agent = Start();
  ASSERT_TRUE(AwaitTrace(cServiceLoop)) << agent->Errors();
  ASSERT_TRUE(AwaitLog("Successful Synchronization with SorvelSite (version 1)", 2));
  ASSERT_TRUE(test_support::WriteWholeFile(masthead, "not a masthead\r\n"));
  PublishActionSite(2,
                    "[{\"name\": \"ActionSiteEpoch.txt\", \"text\": \"epoch 2\\n\","
                    " \"modified\": \"Wed, 06 Mar 2024 08:00:00 +0000\"}]");
  ASSERT_TRUE(client_test::SendDatagrams(port, "[form1(1, 6, 0)]"));  // GatherNow
  ASSERT_TRUE(agent->Wait(cDeadline)) << ReadWholeFile(trace);
  EXPECT_NE(agent->ExitStatus(), 0);
  EXPECT_EQ(CountLog("Client resetting"), 1u);
  const std::vector<std::string> texts = TraceTexts(trace);
  auto unexpected = std::find(texts.begin(), texts.end(), "UnexpectedError");
  auto released = std::find(texts.begin(), texts.end(), "DebugMessage (Releasing Single Instance lock.)");
  auto complete = std::find(texts.begin(), texts.end(), "DebugMessage (Uninitialize() complete)");
  ASSERT_NE(unexpected, texts.end()) << ReadWholeFile(trace);
  ASSERT_NE(complete, texts.end());
  EXPECT_LT(unexpected, released);
  EXPECT_LT(released, complete);
}

// An action message that runs until it is stopped, on the action site as its own
// context.
class RunningActionTest : public ActionSiteGatherTest {
protected:
  static constexpr uint32_t cPlain = 700;
  static constexpr uint32_t cAction = 701;
  const std::string started = "ActionLogMessage: (action 701 ) starting action";
  const std::string firstLine =
      "ActionDebugMessage (action 701 ) bumping active action line for restart/shutdown command";
  // Without it every report is dropped.
  const std::string cEpochFile = "{\"name\": \"ActionSiteEpoch.txt\", \"text\": \"epoch 1\\n\"}";
  const std::string sent = "DebugMessage (ReportManager - report sent successfully.)";

  // The site's one content file: the action, after a plain message when `plain`.
  std::string ContentFile(bool plain) const {
    std::vector<std::pair<uint32_t, std::string>> messages;
    if (plain) messages.emplace_back(cPlain, "Subject: Plain 700\r\nX-Sorvel-Id: 700\r\n\r\nNothing to do\r\n");
    messages.emplace_back(
        cAction, action_test::MessageOf({cAction, "Activate-When: true\r\n" + action_test::ContextOf(gatherURL),
                                         "pause while {\"true\"}"}));
    return "[" + cEpochFile +
           ", {\"name\": \"actions.slf\", \"text\": " + action_test::MessagesFileJson(root, messages) + "}]";
  }
  // The stored "LastActiveActionId" text of the settings file, empty when it has none.
  std::string StoredActiveActionId() const {
    bool global = false;
    for (const std::string& line : SplitLines(ReadWholeFile(config))) {
      if (!line.empty() && line[0] == '[') global = line == "[Software\\Vantir\\MarvenClient\\GlobalOptions]";
      const size_t equals = line.find('=');
      if (!global || equals == std::string::npos) continue;
      std::string name = line.substr(0, equals);
      name.erase(name.find_last_not_of(' ') + 1);
      if (name == "LastActiveActionId") return line.substr(line.find_first_not_of(' ', equals + 1));
    }
    return "";
  }
  // The action's state in its notation as the action site's data file holds it, read by
  // the notation peer: "stopped status runCount scriptLine endLine".
  std::string StoredActionState() const {
    return peer_process::RunCapture(ShellQuote(VYR_PYTHON) + " -B -c " + ShellQuote(R"(
import sys
sys.path.insert(0, sys.argv[1])
import notation_records as n
_, blocks = n.read_site(open(sys.argv[2], 'rb').read())
for block in blocks:
    for r in n.records(block):
        if r['id'] == int(sys.argv[3]):
            print(r['actionFlags'] & 1, r['status'], r['runCount'], r['scriptLine'], r['endLine'])
)") + " " + ShellQuote(std::string(VYR_SOURCE_DIR) + "/tests/VYRClient/AdviceList") +
                                    " " + ShellQuote(actionSite + "/__Local/SiteData") + " " + std::to_string(cAction));
  }
};

// SIGTERM while the action runs: the shut-down deletes it before the sites are saved, so
// the saved notation shows a run that ended (not stopped, code 0, ended on its first
// line) and no action is recorded as running; the next start runs it again from its
// start.
TEST_F(RunningActionTest, AShutDownDeletesTheRunningActionAndTheNextStartRunsItAgain) {
  PublishActionSite(1, ContentFile(false));
  {
    auto agent = Start();
    ASSERT_TRUE(AwaitLog(started)) << ReadWholeFile(trace);
    ASSERT_TRUE(AwaitTrace(firstLine)) << ReadWholeFile(trace);
    Stop(*agent);
  }
  const std::vector<std::string> texts = TraceTexts(trace);
  auto stop = std::find(texts.begin(), texts.end(), "DebugMessage (StopActiveAction)");
  auto deleting =
      std::find(texts.begin(), texts.end(), "ActionDebugMessage (action 701 ) StopActiveAction: deleting action.");
  auto save = std::find(texts.begin(), texts.end(), "DebugMessage (SaveChangedSites)");
  ASSERT_NE(deleting, texts.end()) << ReadWholeFile(trace);
  ASSERT_NE(save, texts.end());
  EXPECT_LT(stop, deleting);
  EXPECT_LT(deleting, save);
  EXPECT_EQ(StoredActiveActionId(), "0");
  EXPECT_EQ(StoredActionState(), "0 0 1 1 1\n");

  auto agent = Start();
  ASSERT_TRUE(AwaitLog(started, 2)) << ReadWholeFile(trace);
  ASSERT_TRUE(AwaitTrace(firstLine)) << ReadWholeFile(trace);
  Stop(*agent);
  EXPECT_TRUE(Traced("ActionDebugMessage (action 701 ) StopActiveAction: deleting action."));
  EXPECT_EQ(StoredActiveActionId(), "0");
  EXPECT_EQ(StoredActionState(), "0 0 2 1 1\n");
}

// SIGKILL while the action runs, with no site saved since it started: a report pass
// would save the action site and let the recorded id go, so the one report that a long
// minimum interval allows is awaited before the action is published. The action stays
// recorded as running; the next start takes it as interrupted, runs it again from its
// start, and a clean stop then leaves none recorded.
TEST_F(RunningActionTest, AKilledRunLeavesTheActionRecordedAndTheNextStartRunsItAgain) {
  ASSERT_TRUE(test_support::WriteWholeFile(config, client_test::SettingsText(
                                                       [&] {
                                                         client_test::Pairs options =
                                                             test_support::AgentRootOptions(storage);
                                                         options.push_back({"ListenPort", std::to_string(port)});
                                                         return options;
                                                       }(),
                                                       {{"_VYRClient_EMsg_Detail", "10", ""},
                                                        {"_VYRClient_EMsg_File", trace, ""},
                                                        {"_VYRClient_Report_MinimumInterval", "3600", ""}})));
  PublishActionSite(1, "[" + cEpochFile + ", {\"name\": \"actions.slf\", \"text\": " +
                           action_test::MessagesFileJson(
                               root, {{cPlain, "Subject: Plain 700\r\nX-Sorvel-Id: 700\r\n\r\nNothing to do\r\n"}}) +
                           "}]");
  {
    auto agent = Start();
    ASSERT_TRUE(AwaitTrace(sent)) << ReadWholeFile(trace);
    PublishActionSite(2, ContentFile(true));
    ASSERT_TRUE(client_test::SendDatagrams(port, "[form1(1, 6, 0)]"));  // GatherNow
    ASSERT_TRUE(AwaitLog(started)) << ReadWholeFile(trace);
    ASSERT_TRUE(AwaitTrace(firstLine)) << ReadWholeFile(trace);
    EXPECT_EQ(StoredActiveActionId(), "701") << ReadWholeFile(trace);
    agent->Signal(SIGKILL);
    ASSERT_TRUE(agent->Wait(cDeadline));
  }
  EXPECT_EQ(StoredActiveActionId(), "701");
  // Last saved by the gather that brought the action: relevant and not yet run (stopped,
  // no run counted).
  EXPECT_EQ(StoredActionState(), "1 0 0 0 0\n");

  auto agent = Start();
  ASSERT_TRUE(AwaitLog(started, 2)) << ReadWholeFile(trace);
  ASSERT_TRUE(AwaitTrace(firstLine)) << ReadWholeFile(trace);
  Stop(*agent);
  EXPECT_EQ(StoredActiveActionId(), "0");
  // The run of this start, from its first line, ended by the shut-down.
  EXPECT_EQ(StoredActionState(), "0 0 1 1 1\n");
}

}  // namespace
