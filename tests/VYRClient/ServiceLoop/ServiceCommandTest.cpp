// The service loop's passes and server commands, driven directly in the test process with
// the stand-in engine loaded (ClientMain itself runs in ServiceLoopTest). Sites gather from the gather server
// (sites it publishes with the file-list fixtures' signers, or paths it does not serve),
// which is also the action site's server: a pass registers there first, and the
// gathers after that go through its mirror path. The CRC-32 of a URL text comes from the
// gathering tests' archive maker in Python.
#include "VYRClient/ServiceLoop/ClientMain.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Universe/OpenSSL/X509RevocationStore.h"
#include "VYRClient/ServiceLoop/EvaluationManager.h"
#include "VYRClient/ServiceLoop/GatherManager.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/ServerExchange/RegistrationManager.h"
#include "VYRClient/ServerExchange/ReportManager.h"
#include "tests/TestSupport/AgentServer.h"
#include "tests/TestSupport/GatherSite.h"
#include "tests/VYRClient/Datagrams.h"
#include "tests/VYRClient/EvaluationFixture.h"

namespace {

constexpr size_t cSleepsBeforeStop = 12;
size_t sleepsBeforeStop = cSleepsBeforeStop;
constexpr const char* cModified = "Mon, 01 Jan 2024 10:00:00 +0000";

// One client-log entry: the name of the site it is grouped by (empty for none) and its text.
using LogEntry = std::pair<std::string, std::string>;

Instant fakeNow;
Instant FakeNow() { return fakeNow; }

class ServiceCommandTest : public client_test::EvaluationFixture {
protected:
  void SetUp() override {
    EvaluationFixture::SetUp();
    EvaluationManager::ResetForTests();
    GatherManager::ResetForTests();
    RegistrationManager::ResetForTests();
    ReportManager::ResetForTests();
    ForgetRevocations();
    const uint16_t port = client_test::FreeUdpPort();
    ASSERT_NE(port, 0);
    server.Control("{\"listen_port\": " + std::to_string(port) + "}");
    // The server knows this computer by the id its registration answer gives: a pass's
    // registration changes no id, so it asks for no client reset.
    WriteSettingsWithTraceLevel(
        {{"StoragePath", storage}, {"ListenPort", std::to_string(port)}, {"ComputerId", "1234"}}, {},
        EMsg::cVerboseLevel);
    sleepsBeforeStop = cSleepsBeforeStop;
    ControlManager::SetSleepHookForTests(StopAfterSomeSleeps);
  }
  void TearDown() override {
    std::set_new_handler(nullptr);
    Site::problemTrace = nullptr;
    ForgetRevocations();
    ReportManager::ResetForTests();
    RegistrationManager::ResetForTests();
    GatherManager::ResetForTests();
    EvaluationManager::ResetForTests();
    EvaluationFixture::TearDown();
  }
  static void StopAfterSomeSleeps(int milliseconds, bool interruptible) {
    RecordSleep(milliseconds, interruptible);
    if (Sleeps().size() >= sleepsBeforeStop) ControlManager::SetStopRequest();
  }
  // A gathered list may carry a revocation list, which fills the process's store.
  static void ForgetRevocations() {
    ConstBuffer nothing;
    X509RevocationStore::The().Read(nothing);
  }

  // A site gathering from the URL, the fixtures' masthead stored as its masthead; the
  // master action site of the action manager when asked.
  Site* AddGatherSite(const char* name, const std::string& url, bool action = false) {
    Site* site = Site::CreateSite(action ? SiteType(true, false, 0, nullptr) : SiteType(), URL(ConstData(url.c_str())),
                                  name, "from");
    if (site == nullptr) {
      ADD_FAILURE() << "no site " << name;
      return nullptr;
    }
    std::error_code error;
    std::filesystem::copy_file(test_support::FileListFixture("masthead.mh"),
                               StoragePath::SiteMastheadLocation(site->siteFolder).FullPathName(), error);
    EXPECT_FALSE(error) << error.message();
    if (action) {
      // As start-up does: registrations, reports and mirrored gathers go to its server.
      ActionManager::The().SetActionSite(site);
      OptionsManager::The().SetActionSiteInfo(site->gatherURL);
    }
    return site;
  }
  // Publishes a site of one file at the version; its gather URL.
  std::string Publish(const char* name, int version) {
    return server
        .PublishSite("{\"site\": \"" + std::string(name) + "\", \"version\": " + std::to_string(version) +
                     ", \"files\": [{\"name\": \"notes\", \"text\": \"v" + std::to_string(version) +
                     "\", \"modified\": \"" + cModified + "\"}]}")
        .gatherURL;
  }
  // A site gathering the published site of that name at the version.
  Site* ServedSite(const char* name, int version, bool action = false) {
    return AddGatherSite(name, Publish(name, version), action);
  }

  // The CRC-32 of the text as the gathering tests' archive maker computes it.
  static unsigned long Crc(const std::string& text) {
    const std::string script = std::string("import sys; sys.path.insert(0, '") + VYR_SOURCE_DIR +
                               "/tests/Platform/Gather'); import make_archive; "
                               "print(make_archive.crc32_bzip2(sys.argv[1].encode()))";
    std::istringstream out(peer_process::RunCapture(
        std::string(VYR_PYTHON) + " -c " + peer_process::ShellQuote(script) + " " + peer_process::ShellQuote(text)));
    unsigned long crc = 0;
    EXPECT_TRUE(out >> crc) << text;
    return crc;
  }

  // The client log's entries so far, each with the site it is grouped by.
  static std::vector<LogEntry> LogEntries() {
    std::string text;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(StoragePath::GetLogLocation().FullPathName(), ignored))
      text += test_support::ReadWholeFile(entry.path().string());
    std::vector<LogEntry> entries;
    std::string group;
    for (std::string line : peer_process::SplitLines(text)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind(Log::cEntryIndent, 0) == 0) {
        entries.emplace_back(group, line.substr(std::string(Log::cEntryIndent).size()));
      } else if (line.rfind("At ", 0) == 0) {
        const size_t dash = line.find(" - ");
        group = dash == std::string::npos ? "" : line.substr(dash + 3);
        group = group.substr(0, group.find(" ("));
      }
    }
    return entries;
  }
  // The entries of the agent's own log (grouped by no site) from the index on.
  static std::vector<std::string> AgentEntries(size_t from = 0) {
    std::vector<std::string> texts;
    const std::vector<LogEntry> entries = LogEntries();
    for (size_t i = from; i < entries.size(); ++i)
      if (entries[i].first.empty()) texts.push_back(entries[i].second);
    return texts;
  }
  static std::vector<std::string> SiteEntries(const Site* site) {
    std::vector<std::string> texts;
    for (const LogEntry& entry : LogEntries())
      if (entry.first == site->name.GetText()) texts.push_back(entry.second);
    return texts;
  }
  // The directory requests the server has had for the path ("/sites/name"), directly or,
  // once the agent has registered there, through its mirror path.
  size_t DirectoryRequests(const std::string& path) const {
    const std::vector<std::string> requests = server.Requests();
    return test_support::CountRequests(requests, "GET " + path + "?Time=") +
           test_support::CountRequests(requests,
                                       "GET /cgi-bin/vtmarven/VYRGatherMirror.exe?url=" + server.URL(path) + "?Time=");
  }

  size_t Gathers(const Site* site) const {
    return TraceCount("GatheringFromSite (" + std::string(site->name.GetText()) + ")");
  }

  void Dispatch(uint32_t type, uint32_t arg1 = 0, uint32_t arg2 = 0) {
    DispatchCommand(ControlCommand{type, arg1, arg2}, loop);
  }
  static void ExpectLast(const ControlCommand& last, uint32_t type) {
    EXPECT_EQ(last.type, type);
    EXPECT_EQ(last.arg1, 0u);
    EXPECT_EQ(last.arg2, 0u);
  }

  test_support::GatherServer server;
  ServiceLoopState loop;
};

// Gather-all gathers every site and clears both requests; gather-selected gathers the
// marked sites only.
TEST_F(ServiceCommandTest, PendingGathersRunInThePassAndAreCleared) {
  AddGatherSite("action", server.URL("/sites/action"), true);
  Site* marked = ServedSite("marked", 2);
  Site* unmarked = ServedSite("unmarked", 2);
  ControlManager& control = ControlManager::The();
  control.SetGatherAllPending(true);
  control.SetGatherSelectedPending(true);
  ASSERT_TRUE(ServicePass(loop));
  // Registered first, at the action site's server.
  EXPECT_EQ(test_support::CountRequests(server.Requests(), test_support::cRegistrationRequest), 1u);
  EXPECT_FALSE(control.IsUnregistered());
  EXPECT_FALSE(control.GetGatherAllPending());
  EXPECT_FALSE(control.GetGatherSelectedPending());
  EXPECT_EQ(DirectoryRequests("/sites/marked"), 1u);
  EXPECT_EQ(DirectoryRequests("/sites/unmarked"), 1u);
  EXPECT_EQ(marked->version, 2u);

  marked->MarkForAutomaticGather();
  control.SetGatherSelectedPending(true);
  ASSERT_TRUE(ServicePass(loop));
  EXPECT_FALSE(control.GetGatherSelectedPending());
  EXPECT_EQ(DirectoryRequests("/sites/marked"), 2u);
  EXPECT_EQ(DirectoryRequests("/sites/unmarked"), 1u) << "gathered just now, not due for a day";
  EXPECT_EQ(unmarked->version, 2u);
}

TEST_F(ServiceCommandTest, GatherNowGathersEverySiteAndRestartsFast) {
  ServedSite("action", 3, true);
  Site* content = ServedSite("content", 7);
  loop.lastCommand = ControlCommand{ControlCommand::cGatherHash, 0, 0};
  Dispatch(ControlCommand::cGatherNow);
  EXPECT_EQ(DirectoryRequests("/sites/action"), 1u);
  EXPECT_EQ(DirectoryRequests("/sites/content"), 1u);
  EXPECT_EQ(content->version, 7u);
  EXPECT_EQ(AgentEntries(), std::vector<std::string>{"GatherNow command received"});
  EXPECT_EQ(TraceCount("DebugMessage (EvaluationManager::Restart Fast ALL)"), 1u);
  EXPECT_EQ(OptionsManager::The().GetPriority(), OptionsManager::normal);
  ExpectLast(loop.lastCommand, ControlCommand::cGatherNow);
}

// A site whose gather fails on the way (its data folder is a file, so nothing of the
// gather can be written) backs off; the other sites are gathered and the agent runs on.
TEST_F(ServiceCommandTest, AGatherNowThatFailsForASiteBacksThatSiteOff) {
  fakeNow = Instant::Now() + TimeInterval::Second() * 86400;
  GatherManager::SetClockForTests(FakeNow);
  ServedSite("action", 3, true);
  Site* broken = ServedSite("broken", 2);
  Site* next = ServedSite("next", 2);
  const std::string local = broken->dataFolder.FullPathName();
  std::filesystem::remove_all(local);
  ASSERT_TRUE(test_support::WriteWholeFile(local, "not a folder"));
  Dispatch(ControlCommand::cGatherNow);
  EXPECT_FALSE(broken->statistics.lastSyncSucceeded);
  EXPECT_EQ(broken->statistics.failedSyncCount, 1u);
  EXPECT_EQ(broken->automaticGatherTime, fakeNow + TimeInterval::Second() * GatherManager::cBackOffSeconds);
  EXPECT_TRUE(next->statistics.lastSyncSucceeded);
  EXPECT_EQ(next->version, 2u);
  ExpectLast(loop.lastCommand, ControlCommand::cGatherNow);
  EXPECT_TRUE(ServicePass(loop));
}

// GatherAction and ForceRefresh gather the action site only when the server holds another
// version; QuickForceRefresh also says whether the gather brought that version.
TEST_F(ServiceCommandTest, TheActionSiteIsGatheredOnlyForAnotherVersion) {
  const struct {
    uint32_t type;
    uint32_t served, asked;  // the version published and the one the command names
    std::vector<std::string> entries;
    uint32_t last;  // kGatherHash stands for "unchanged"
    bool gathered;
  } rows[] = {
      {ControlCommand::cGatherAction,
       4,
       4,
       {"GatherAction command received", "GatherAction: Version up to date, gathering skipped"},
       ControlCommand::cGatherHash,
       false},
      {ControlCommand::cGatherAction,
       4,
       5,
       {"GatherAction command received", "GatherAction: Version difference, gathering action site"},
       ControlCommand::cGatherAction,
       true},
      {ControlCommand::cForceRefresh,
       4,
       4,
       {"ForceRefresh command received", "ForceRefresh: Version up to date, gather skipped"},
       ControlCommand::cForceRefresh,
       false},
      {ControlCommand::cForceRefresh,
       4,
       5,
       {"ForceRefresh command received", "ForceRefresh: Version difference, gathering action site"},
       ControlCommand::cForceRefresh,
       true},
      {ControlCommand::cQuickForceRefresh,
       4,
       4,
       {"QuickForceRefresh command received", "QuickForceRefresh: Version up to date, skipping gather"},
       ControlCommand::cQuickForceRefresh,
       false},
      {ControlCommand::cQuickForceRefresh,
       5,
       5,
       {"QuickForceRefresh command received", "QuickForceRefresh: Version difference, gathering action site",
        "QuickForceRefresh: New site data"},
       ControlCommand::cQuickForceRefresh,
       true},
      {ControlCommand::cQuickForceRefresh,
       4,
       6,
       {"QuickForceRefresh command received", "QuickForceRefresh: Version difference, gathering action site",
        "QuickForceRefresh: No new site data"},
       ControlCommand::cQuickForceRefresh,
       true},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(n);
    const std::string name = "action" + std::to_string(++n);
    ActionManager::ResetForTests();
    Site* action = AddGatherSite(name.c_str(), Publish(name.c_str(), static_cast<int>(row.served)), true);
    action->version = 4;  // as if gathered before
    Instant now = Instant::Now();
    action->SetLastScheduled(now);  // not due: only the command's marking gathers it
    loop.lastCommand = ControlCommand{ControlCommand::cGatherHash, 0, 0};
    const size_t before = LogEntries().size();
    Dispatch(row.type, row.asked);
    EXPECT_EQ(AgentEntries(before), row.entries);
    EXPECT_EQ(DirectoryRequests("/sites/" + name), row.gathered ? 1u : 0u);
    EXPECT_EQ(action->version, row.gathered ? row.served : 4u);
    ExpectLast(loop.lastCommand, row.last);
  }
}

TEST_F(ServiceCommandTest, RefreshCompletesTheCycleWithoutAWalk) {
  AddGatherSite("action", server.URL("/sites/action"), true);
  loop.lastCommand = ControlCommand{ControlCommand::cForceRefresh, 0, 0};
  Dispatch(ControlCommand::cRefresh);
  EXPECT_EQ(AgentEntries(), std::vector<std::string>{"Refresh command received"});
  ExpectLast(loop.lastCommand, 0);
  EXPECT_FALSE(EvaluationManager::The().PendingWork());
  EXPECT_TRUE(EvaluationManager::The().EvaluationComplete());
  EXPECT_TRUE(server.Requests().empty());
}

// GatherHash gathers the sites whose URL text has the CRC and are behind the version; what
// matched decides the evaluation and the last command.
TEST_F(ServiceCommandTest, GatherHashProcessesWhatMatched) {
  Site* action = ServedSite("action", 3, true);
  Site* content = ServedSite("content", 6);
  for (Site* site : {action, content}) {
    Instant now = Instant::Now();
    site->SetLastScheduled(now);  // not due: only a match gathers it
  }
  const struct {
    std::string url;
    uint32_t version;
    const char* entry;
    uint32_t last;
    const char* path;  // gathered, or null
  } rows[] = {
      {server.URL("/sites/action"), 3, "GatherHash: processing action site", ControlCommand::cGatherHash,
       "/sites/action"},
      {server.URL("/sites/content"), 6, "GatherHash: processing sorvel site", ControlCommand::cGather,
       "/sites/content"},
      {server.URL("/sites/content"), 6, "GatherHash: no matching site", 0, nullptr},  // has the version now
      {server.URL("/sites/other"), 6, "GatherHash: no matching site", 0, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entry);
    loop.lastCommand = ControlCommand{ControlCommand::cForceRefresh, 0, 0};
    const size_t before = LogEntries().size();
    const size_t requests = row.path ? DirectoryRequests(row.path) : 0;
    Dispatch(ControlCommand::cGatherHash, row.version, static_cast<uint32_t>(Crc(row.url)));
    EXPECT_EQ(AgentEntries(before), (std::vector<std::string>{"GatherHash command received", row.entry}));
    ExpectLast(loop.lastCommand, row.last);
    if (row.path) {
      EXPECT_EQ(DirectoryRequests(row.path), requests + 1);
    }
  }
  EXPECT_EQ(action->version, 3u);
  EXPECT_EQ(content->version, 6u);
}

// ForceRefreshHash looks for the CRC of the URL text with its fragment.
TEST_F(ServiceCommandTest, ForceRefreshHashFindsTheSiteByItsWholeUrlText) {
  AddGatherSite("action", server.URL("/sites/action"), true);
  const std::string base = Publish("content", 2);
  Site* content = AddGatherSite("content", base + "#part");
  loop.lastCommand = ControlCommand{ControlCommand::cGatherNow, 0, 0};
  Dispatch(ControlCommand::cForceRefreshHash, 2, static_cast<uint32_t>(Crc(base)));
  EXPECT_EQ(AgentEntries(), (std::vector<std::string>{"ForceRefreshHash command received",
                                                      "ForceRefreshHash: No matching site found"}));
  ExpectLast(loop.lastCommand, 0);
  EXPECT_EQ(Gathers(content), 0u);

  const size_t before = LogEntries().size();
  Dispatch(ControlCommand::cForceRefreshHash, 2, static_cast<uint32_t>(Crc(base + "#part")));
  EXPECT_EQ(AgentEntries(before),
            (std::vector<std::string>{"ForceRefreshHash command received",
                                      "ForceRefreshHash: Matching site found, attempting gather"}));
  ExpectLast(loop.lastCommand, ControlCommand::cForceRefreshHash);
  // The gather asks for the URL without its fragment, and brings the served version.
  EXPECT_EQ(Gathers(content), 1u);
  EXPECT_EQ(content->version, 2u);
  EXPECT_EQ(SiteEntries(content), (std::vector<std::string>{"Download '" + server.URL("/files/content/notes") + "'",
                                                            "Successful Synchronization with SorvelSite (version 2)"}));
  EXPECT_EQ(TraceCount("DebugMessage (EvaluationManager::Restart Fast ALL)"), 1u);
}

// Two sites with one URL text: both are behind, both gathered, each with its entries.
TEST_F(ServiceCommandTest, QuickForceRefreshHashGathersEveryMatchingSiteBehindTheVersion) {
  AddGatherSite("action", server.URL("/sites/action"), true);
  const std::string url = Publish("shared", 4);
  Site* first = AddGatherSite("first", url);
  Site* second = AddGatherSite("second", url);
  Site* other = ServedSite("other", 4);
  for (Site* site : {first, second, other}) {
    Instant now = Instant::Now();
    site->SetLastScheduled(now);  // not due: only a command's marking gathers it
  }
  Dispatch(ControlCommand::cQuickForceRefreshHash, 4, static_cast<uint32_t>(Crc(url)));
  EXPECT_EQ(DirectoryRequests("/sites/shared"), 2u);
  EXPECT_EQ(DirectoryRequests("/sites/other"), 0u);
  for (Site* site : {first, second}) {
    SCOPED_TRACE(site->name.GetText());
    EXPECT_EQ(site->version, 4u);
    EXPECT_EQ(SiteEntries(site),
              (std::vector<std::string>{"QuickForceRefreshHash: Matching site found, attempting gather",
                                        "Download '" + server.URL("/files/shared/notes") + "'",
                                        "Successful Synchronization with SorvelSite (version 4)",
                                        "QuickForceRefreshHash: New site data"}));
  }
  EXPECT_TRUE(SiteEntries(other).empty());
  EXPECT_EQ(AgentEntries(), std::vector<std::string>{"QuickForceRefreshHash command received"});
  EXPECT_EQ(TraceCount("DebugMessage (EvaluationManager::Restart Fast ALL)"), 1u);
  ExpectLast(loop.lastCommand, ControlCommand::cQuickForceRefreshHash);

  // Now both have the version: found, not gathered, and only a refresh follows.
  const size_t before = LogEntries().size();
  Dispatch(ControlCommand::cQuickForceRefreshHash, 4, static_cast<uint32_t>(Crc(url)));
  EXPECT_EQ(DirectoryRequests("/sites/shared"), 2u);
  EXPECT_EQ(LogEntries().size(), before + 3);
  EXPECT_EQ(TraceCount("DebugMessage (EvaluationManager::Restart Fast ALL)"), 1u);
  EXPECT_FALSE(EvaluationManager::The().PendingWork());
  EXPECT_TRUE(EvaluationManager::The().EvaluationComplete());

  // No site has the CRC.
  const size_t later = LogEntries().size();
  Dispatch(ControlCommand::cQuickForceRefreshHash, 4, static_cast<uint32_t>(Crc(url + "#x")));
  EXPECT_EQ(AgentEntries(later), (std::vector<std::string>{"QuickForceRefreshHash command received",
                                                           "ForceRefreshHash: No matching site found"}));
  ExpectLast(loop.lastCommand, 0);
}

TEST_F(ServiceCommandTest, GatherAndDownloadPingKeepTheLastCommandAndRegisterClearsIt) {
  AddGatherSite("action", server.URL("/sites/action"), true);
  const struct {
    uint32_t type;
    uint32_t last;
  } rows[] = {{ControlCommand::cGather, ControlCommand::cGatherNow},
              {ControlCommand::cDownloadPing, ControlCommand::cGatherNow},
              {ControlCommand::cRegister, 0},
              {ControlCommand::cResendReport, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    loop.lastCommand = ControlCommand{ControlCommand::cGatherNow, 0, 0};
    Dispatch(row.type, 9, 9);
    ExpectLast(loop.lastCommand, row.last);
  }
  EXPECT_TRUE(server.Requests().empty());
}

// The cycle's command decides its end: a full report after ForceRefresh (whose path does
// not re-read the trace settings), a differential one after Refresh (whose path does);
// both clear the last command.
TEST_F(ServiceCommandTest, TheCommandThatStartedTheCycleDecidesHowItEnds) {
  AddGatherSite("action", server.URL("/sites/action"), true);
  const struct {
    uint32_t type;
    bool rereadsTrace;
  } rows[] = {{ControlCommand::cForceRefresh, false}, {ControlCommand::cRefresh, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    WriteSettingsWithTraceLevel({{"StoragePath", storage}}, {}, EMsg::cVerboseLevel);
    loop.lastCommand = ControlCommand{row.type, 0, 0};
    // Trace settings changed since they were read: debug lines off from now on, once read.
    WriteSettings(client_test::SettingsText({{"StoragePath", storage}}, {{"_VYRClient_EMsg_Detail", "0", ""}}));
    const size_t before = TraceTexts().size();
    ASSERT_TRUE(ServicePass(loop));
    ExpectLast(loop.lastCommand, 0);
    Log::MakeEntry("after the pass");
    const std::vector<std::string> texts = TraceTexts();
    const bool traced = std::find(texts.begin() + static_cast<long>(before), texts.end(),
                                  "DebugMessage (after the pass)") != texts.end();
    EXPECT_EQ(traced, !row.rereadsTrace);
  }
}

// A registration that a pass finds due goes to the action site's server with the resend
// flag of a ResendReport, which it then clears; once registered, the next pass does not
// register again.
TEST_F(ServiceCommandTest, APassRegistersWhenItIsDueAndClearsTheResendFlag) {
  AddGatherSite("action", server.URL("/sites/action"), true);
  Dispatch(ControlCommand::cResendReport);
  EXPECT_TRUE(loop.resend);
  ASSERT_TRUE(ServicePass(loop));
  EXPECT_FALSE(loop.resend);
  EXPECT_EQ(test_support::CountRequests(server.Requests(), test_support::cRegistrationRequest), 1u);
  EXPECT_EQ(TraceCount("DebugMessage (Registered)"), 1u);
  ASSERT_TRUE(ServicePass(loop));
  EXPECT_EQ(test_support::CountRequests(server.Requests(), test_support::cRegistrationRequest), 1u);
}

// A registration that cannot succeed (the server's answer is no registration reply, and
// the agent has never registered, so it may not run on without one) retries through the
// sleep hook until the stop, and the pass then leaves the loop before its gathers.
TEST_F(ServiceCommandTest, AFailedRegistrationLeavesTheLoop) {
  server.Control("{\"computerid\": \"0,0,0\"}");
  ServedSite("action", 3, true);
  ControlManager::The().SetGatherAllPending(true);
  EXPECT_FALSE(ServicePass(loop));
  EXPECT_EQ(TraceCount("RegistrationFailed"), 1u);
  EXPECT_GE(test_support::CountRequests(server.Requests(), test_support::cRegistrationRequest), 3u);
  EXPECT_GE(Sleeps().size(), cSleepsBeforeStop);
  // The two-minute wait between rounds of tries.
  EXPECT_NE(std::find(Sleeps().begin(), Sleeps().end(), 120000), Sleeps().end());
  EXPECT_EQ(DirectoryRequests("/sites/action"), 0u);
  EXPECT_TRUE(ControlManager::The().GetGatherAllPending());
}

// With no action site when a registration is due, the pass leaves the loop at once.
TEST_F(ServiceCommandTest, ARegistrationDueWithoutAnActionSiteLeavesTheLoop) {
  ServedSite("content", 2);
  EXPECT_FALSE(ServicePass(loop));
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(Sleeps().empty());
}

}  // namespace
