// The service loop's evaluation steps, run in the test process with the stand-in engine
// loaded: ClientMain starts up on a storage root with the engine installed and an
// action-site masthead configured, registers with the test's agent server (the
// masthead is signed for it) and runs its passes until the sleep hook asks for a stop
// after a number of sleeps. Start-up loads the sites from disk, so a test's own site is
// saved there first.
#include "VYRClient/ServiceLoop/ClientMain.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DownloadManager/DownloadManager.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/Actions/ActiveAction.h"
#include "Platform/System/ProcessTable.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "VYRClient/Subscriptions/ActionSite.h"
#include "VYRClient/ServiceLoop/EvaluationManager.h"
#include "VYRClient/ServiceLoop/GatherManager.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/ServerExchange/RegistrationManager.h"
#include "VYRClient/ServerExchange/ReportManager.h"
#include "VYRClient/ServiceLoop/Startup.h"
#include "tests/Platform/Universe/HTTP/HttpTestServer.h"
#include "tests/TestSupport/AgentRoot.h"
#include "tests/TestSupport/AgentServer.h"
#include "tests/VYRClient/Actions/ActionSiteContent.h"
#include "tests/VYRClient/Datagrams.h"
#include "tests/VYRClient/EvaluationFixture.h"
#include "tests/VYRClient/Notation/NotationRecords.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t cSleepsBeforeStop = 12;
size_t sleepsBeforeStop = cSleepsBeforeStop;
// The build's action-site mastheads, for starts that fail before the agent registers.
const std::string cMastheads = VYR_ACTION_SITE_MASTHEADS_DIR;

class ServiceLoopTest : public client_test::EvaluationFixture {
public:
  // The fixture's record of a sleep, for hooks outside the fixture.
  static void RecordSleepForHooks(int milliseconds, bool interruptible) { RecordSleep(milliseconds, interruptible); }

protected:
  void SetUp() override {
    EvaluationFixture::SetUp();
    EvaluationManager::ResetForTests();
    MastheadOperatorSetManager::ResetForTests();
    RegistrationManager::ResetForTests();
    ReportManager::ResetForTests();
    ASSERT_TRUE(test_support::InstallEngine(storage));
    ASSERT_GT(server.Port(), 0);
    ASSERT_TRUE(test_support::SignActionSiteMastheads(mastheads, server.Base()));
    ASSERT_TRUE(test_support::InstallActionMasthead(masthead, signedMasthead));
    setenv(test_support::cActionMastheadVariable, masthead.c_str(), 1);
    const uint16_t port = client_test::FreeUdpPort();
    ASSERT_NE(port, 0);
    server.AnswerWithListenPort(port);
    agentOptions = test_support::AgentRootOptions(storage);
    agentOptions.push_back({"ListenPort", std::to_string(port)});
    WriteClientSettings({});
    sleepsBeforeStop = cSleepsBeforeStop;
    ControlManager::SetSleepHookForTests(StopAfterSomeSleeps);
    ActionManager::ResetForTests();
  }
  void TearDown() override {
    ActionManager::ResetForTests();
    // A job a failed test left running goes, so it meets no later test.
    if (DownloadManager::The().ExistsActiveJob()) DownloadManager::The().Reset();
    std::set_new_handler(nullptr);
    Site::problemTrace = nullptr;
    unsetenv(test_support::cActionMastheadVariable);
    ResetStartupForTests();
    MastheadOperatorSetManager::ResetForTests();
    EvaluationManager::ResetForTests();
    ReportManager::ResetForTests();
    RegistrationManager::ResetForTests();
    EvaluationFixture::TearDown();
  }
  // Settings with a quiet window from the start of this hour, 20 hours long, which holds
  // now; the sleeps are recorded afresh, and the first asks for a stop.
  void EnterQuietWindow() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    WriteSettingsWithTraceLevel({},
                                {{"_VYRClient_Resource_QuietEnable", "1", ""},
                                 {"_VYRClient_Resource_QuietStartTime", std::to_string(local.tm_hour) + ":0", ""},
                                 {"_VYRClient_Resource_QuietSeconds", "72000", ""}},
                                EMsg::cVerboseLevel);
    Sleeps().clear();
    ControlManager::SetSleepHookForTests([](int milliseconds, bool interruptible) {
      RecordSleep(milliseconds, interruptible);
      ControlManager::SetStopRequest();
    });
  }
  // The agent's settings of SetUp with these client settings.
  void WriteClientSettings(const std::vector<client_test::ClientSetting>& client) {
    WriteSettingsWithTraceLevel(agentOptions, client, EMsg::cVerboseLevel);
  }
  static void StopAfterSomeSleeps(int milliseconds, bool interruptible) {
    RecordSleep(milliseconds, interruptible);
    if (Sleeps().size() >= sleepsBeforeStop) ControlManager::SetStopRequest();
  }

  // Saves the site with everything it holds and forgets the whole content store, so that
  // start-up finds the site on disk; the content store's reset takes the sleep hook too.
  void SaveAndForget() {
    for (Site* site = Site::list; site; site = site->next) site->Save(0);
    test_support::ResetContentStore();
    AdviceListReceiver::context = &VantirContext::The();
    ControlManager::SetSleepHookForTests(StopAfterSomeSleeps);
  }
  // The master action site as start-up finds it on disk: the configured masthead's gather
  // URL, with that masthead stored under both of its names.
  Site* MakeStoredActionSite() const {
    const std::string url = server.Base() + "/cgi-bin/x/actionsite";
    Site* site = Site::CreateSite(SiteType(true, false, 0, nullptr), URL(ConstData(url.c_str())), "action", "from");
    if (site == nullptr) return nullptr;
    const FileLocation configured(signedMasthead.c_str());
    FileUtilities::ForceCopyFile(configured, StoragePath::SiteMastheadLocation(site->siteFolder));
    FileUtilities::ForceCopyFile(configured, StoragePath::SiteAlternateMastheadLocation(site->siteFolder));
    return site;
  }
  // A content site ("a", the gather URL of the site fixtures' relevant masthead) holding
  // that masthead.
  static Site* MakeStoredContentSite() {
    Site* site = MakeSite("a");
    if (site == nullptr) return nullptr;
    FileUtilities::ForceCopyFile(FileLocation(VYR_SITE_MASTHEADS_DIR "/relevant.mh"),
                                 StoragePath::SiteMastheadLocation(site->siteFolder));
    return site;
  }
  // The content file of the scenario in the site's folder, on the advice list.
  static MessageFile* AddContent(Site& site, const char* scenario, const char* name) {
    const std::string path = std::string(site.siteFolder.FullPathName()) + "/" + name;
    if (test_support::MakeContentFile(scenario, path).empty()) return nullptr;
    MessageFile* file = site.AddMessageFile(FileLocation(path.c_str()));
    if (file == nullptr || !site.NewAdviceFilesToAdviceList()) return nullptr;
    return file;
  }
  // The trace text that follows the first line with `text`; empty when none does.
  std::string TraceAfter(const std::string& text) const {
    const std::vector<std::string> texts = TraceTexts();
    auto at = std::find(texts.begin(), texts.end(), text);
    return at == texts.end() || at + 1 == texts.end() ? std::string() : *(at + 1);
  }

  // An action site "actionsite" holding the actions, handed to the action manager, with
  // UIConnect's hooks installed as ClientMain installs them.
  Site* ActionSiteWith(const std::vector<action_test::ActionSpec>& actions) const {
    Site* site = MakeSite("actionsite", true);
    if (site == nullptr) return nullptr;
    ActionManager::The().SetActionSite(site);
    if (action_test::AddActions(*site, scratch.Root(), "actions.adv", actions) == nullptr) return nullptr;
    InstallActionHooks();
    return site;
  }
  // The agent's server, and the mastheads signed for it.
  test_support::AgentServer server;
  client_test::Pairs agentOptions;
  const std::string mastheads = scratch / "mastheads";
  const std::string signedMasthead = mastheads + "/action-site.mh";
  const std::string masthead = scratch / "action.mh";
};

// With nothing to evaluate every pass ends an evaluation cycle: the first restarts slowly
// for action sites only (start-up turned action processing on, the agent being
// registered) and, no action having been made, turns that off; the later ones restart
// slowly for every site. The first pass gathered every site first.
TEST_F(ServiceLoopTest, EachPassWithNothingToEvaluateStartsTheNextCycleSlowly) {
  ASSERT_TRUE(ClientMain(nullptr));
  EXPECT_GE(Sleeps().size(), cSleepsBeforeStop);
  // Start-up registered once, before the loop; no pass had to again.
  EXPECT_EQ(server.Registrations(), 1u);
  EXPECT_EQ(TraceCount("DebugMessage (Registered)"), 1u);
  EXPECT_FALSE(ControlManager::The().IsUnregistered());
  EXPECT_EQ(OptionsManager::The().ComputerId(), 1234u);
  const std::vector<std::string> all = TraceTexts();
  EXPECT_LT(std::find(all.begin(), all.end(), "DebugMessage (Registered)"),
            std::find(all.begin(), all.end(), "DebugMessage (Entering service loop)"));
  std::vector<std::string> lines;
  for (const std::string& text : TraceTexts())
    if (text.find("EvaluationManager::") != std::string::npos) lines.push_back(text);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"DebugMessage (EvaluationManager::SetProcessingAction (on))",
                                      "VerboseMessage (EvaluationManager::Restart Slow Action Only)",
                                      "DebugMessage (EvaluationManager::UpdateProcessingAction (off))",
                                      "VerboseMessage (EvaluationManager::Restart Slow All)",
                                      "VerboseMessage (EvaluationManager::Restart Slow All)"}));
  for (size_t i = 3; i < lines.size(); ++i) EXPECT_EQ(lines[i], lines[3]) << i;
  EXPECT_EQ(OptionsManager::The().GetPriority(), OptionsManager::idle);
  // The action site start-up made was gathered once, before the first cycle ended.
  EXPECT_EQ(TraceCount("GatheringFromSite (Action Site)"), 1u);
  const std::vector<std::string> texts = TraceTexts();
  EXPECT_LT(std::find(texts.begin(), texts.end(), "GatheringFromSite (Action Site)"),
            std::find(texts.begin(), texts.end(), "VerboseMessage (EvaluationManager::Restart Slow Action Only)"));
}

// A start whose registration does not succeed (the answer is no registration reply, and
// the agent never registered before, so it may not run on) retries through the sleep
// hook until the stop, then shuts down without entering the loop.
TEST_F(ServiceLoopTest, AStartThatCannotRegisterShutsDown) {
  server.Control("{\"computerid\": \"0,0,0\"}");
  EXPECT_FALSE(ClientMain(nullptr));
  EXPECT_GE(server.Registrations(), 3u);
  EXPECT_GE(Sleeps().size(), cSleepsBeforeStop);
  EXPECT_EQ(TraceCount("RegistrationFailed"), 1u);
  EXPECT_EQ(TraceCount("DebugMessage (Registered)"), 0u);
  EXPECT_EQ(TraceCount("DebugMessage (Entering service loop)"), 0u);
  EXPECT_EQ(TraceCount("DebugMessage (Uninitialize() complete)"), 1u);
  EXPECT_EQ(TraceAfter("RegistrationFailed"), "DebugMessage (StopActiveAction)");
}

// A pass evaluates when there is work: with a site to walk the slices run until the
// walk is back at its first site, and only that completes the cycle. The first cycle
// takes only the action site (start-up turned action processing on), so the content
// site is walked in a later one.
TEST_F(ServiceLoopTest, APassGivesEvaluationASliceWhileItHasWork) {
  sleepsBeforeStop = 40;
  // A content site with its content file, saved and then forgotten: start-up loads it
  // back.
  Site* site = MakeStoredContentSite();
  ASSERT_NE(site, nullptr);
  ASSERT_NE(AddContent(*site, "nested", "content.adv"), nullptr);
  const uint32_t walked = site->statistics.evaluationCount;
  SaveAndForget();
  ASSERT_TRUE(ClientMain(nullptr));
  EXPECT_GE(TraceCount("VerboseMessage (EvaluationManager::Restart Slow All)"), 1u);
  // Shut-down saved what the walk counted.
  StoragePath::SetStorageLocation(FileLocation(storage.c_str()));
  ASSERT_TRUE(SiteMapHolder::FindAll(false, nullptr, nullptr));
  Site* loaded = Site::Load("a", nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_GT(loaded->statistics.evaluationCount, walked);
}

// A completed cycle is reported to the server the agent registered with: its report
// path gets the document (the action site holds the epoch file a report needs) and
// accepts it.
TEST_F(ServiceLoopTest, ACompletedCycleIsReportedWhereTheAgentRegistered) {
  sleepsBeforeStop = 40;
  Site* action = MakeStoredActionSite();
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(test_support::WriteWholeFile(std::string(action->siteFolder.FullPathName()) + "/ActionSiteEpoch.txt",
                                           "epoch 1\r\n"));
  Site* site = MakeStoredContentSite();
  ASSERT_NE(site, nullptr);
  ASSERT_NE(AddContent(*site, "nested", "content.adv"), nullptr);
  SaveAndForget();
  ASSERT_TRUE(ClientMain(nullptr));
  const std::vector<std::string> requests = server.Requests();
  auto post = std::find_if(requests.begin(), requests.end(),
                           [](const std::string& line) { return line.rfind(test_support::cReportRequest, 0) == 0; });
  ASSERT_NE(post, requests.end()) << test_support::ReadWholeFile(trace);
  // Registered first, then reported.
  EXPECT_EQ(
      test_support::CountRequests(std::vector<std::string>(requests.begin(), post), test_support::cRegistrationRequest),
      1u);
  const std::string bytes = server.RequestHead(static_cast<size_t>(post - requests.begin()) + 1);
  const size_t body = bytes.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(bytes.compare(body + 4, 28, "ResultsMessageVersion: 1.2\r\n"), 0) << bytes;
  EXPECT_NE(bytes.find("\r\nComputerID: 1234\r\n", body), std::string::npos) << bytes;
  EXPECT_GE(TraceCount("DebugMessage (ReportManager - report sent successfully.)"), 1u);
}

// Start-up fails without a usable configured action-site masthead (missing, not
// relevant here, or with a signature its bytes no longer match): the agent never enters
// the service loop, makes no site, and still shuts down.
class ServiceLoopWithoutMastheadTest : public ServiceLoopTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ServiceLoopWithoutMastheadTest, TheAgentDoesNotStart) {
  const std::string name = GetParam();
  if (name == "missing")
    ASSERT_TRUE(fs::remove(masthead));
  else
    ASSERT_TRUE(test_support::InstallActionMasthead(masthead, cMastheads + "/" + name));
  EXPECT_FALSE(ClientMain(nullptr));
  EXPECT_TRUE(Sleeps().empty());
  EXPECT_EQ(TraceCount("DebugMessage (Failed to load action site masthead.)"), 1u);
  EXPECT_EQ(TraceCount("FailedToLoadActionSite (" + masthead + ")"), 1u);
  EXPECT_EQ(TraceCount("DebugMessage (Adding sites)"), 0u);
  EXPECT_EQ(TraceCount("DebugMessage (Entering service loop)"), 0u);
  EXPECT_EQ(TraceCount("DebugMessage (Uninitialize() complete)"), 1u);
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(storage + "/__VYRData"))
    if (entry.is_directory() && entry.path().filename().string().rfind("__", 0) != 0)
      folders.push_back(entry.path().filename().string());
  EXPECT_TRUE(folders.empty());
}

INSTANTIATE_TEST_SUITE_P(Mastheads, ServiceLoopWithoutMastheadTest,
                         ::testing::Values("missing", "not-relevant.mh", "changed-byte.mh"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c && *c != '.'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// The action recorded as running at the last stop: the first leaf of an action site with
// its id has its action state reset; the other leaf with the id on the action site and
// both on a content site keep theirs, and the record is cleared. The sites and their
// notations are on disk, where start-up loads them from.
TEST_F(ServiceLoopTest, StartUpResetsTheInterruptedActionsFirstMessage) {
  Site* action = MakeStoredActionSite();
  ASSERT_NE(action, nullptr);
  Site* content = MakeStoredContentSite();
  ASSERT_NE(content, nullptr);
  // The keys scenario has two leaves with this id.
  const uint32_t id = 1935831714u;
  for (Site* site : {content, action}) ASSERT_NE(AddContent(*site, "keys", "keys.adv"), nullptr);
  AdviceList& list = AdviceList::TheAdviceList();
  size_t marked = 0;
  for (unsigned long i = 0; i < list.Count(); ++i) {
    if (list[i].id != id || !list[i].flags.Leaf()) continue;
    NotationReference notation(list[i]);
    notation.Set()->state.actionFlags = EvaluationState::cStopped | EvaluationState::cActionKind;
    notation.Set()->state.status = 3;
    ++marked;
  }
  ASSERT_EQ(marked, 4u);
  SaveAndForget();
  OptionsManager::The().SetActiveActionId(id);
  // A stop before the start would end the registration and the start with it: the loop
  // ends at the first pass's sleep instead.
  sleepsBeforeStop = 1;
  ASSERT_TRUE(ClientMain(nullptr));
  EXPECT_EQ(TraceCount("DebugMessage (Action site masthead changed)"), 0u);
  EXPECT_EQ(TraceCount("DebugMessage (Entering service loop)"), 1u);
  EXPECT_EQ(OptionsManager::The().GetActiveActionId(), 0u);

  // The leaves with the id, in content-file order, as the notations that shut-down saved
  // with each site's data hold them.
  auto leaves = [this, id](const char* site) {
    const std::string blocks = scratch / (std::string(site) + "-blocks");
    const std::string split = std::string(VYR_PYTHON) + " " + notation_test::Script() + " split-site " +
                              peer_process::ShellQuote(storage + "/__VYRData/" + site + "/__Local/SiteData") + " " +
                              peer_process::ShellQuote(blocks) + " >/dev/null";
    EXPECT_EQ(peer_process::RunCaptureWithStatus(split).status, 0) << split;
    std::vector<notation_test::Record> found;
    for (const notation_test::Record& record : notation_test::ReadRecords(blocks + "/keys.adv.block"))
      if (record.at("id") == id && (record.at("flags") & 0x10) != 0) found.push_back(record);
    return found;
  };
  const std::vector<notation_test::Record> actionLeaves = leaves("action");
  const std::vector<notation_test::Record> contentLeaves = leaves("a");
  ASSERT_EQ(actionLeaves.size(), 2u);
  ASSERT_EQ(contentLeaves.size(), 2u);
  EXPECT_EQ(actionLeaves[0].at("actionFlags") & EvaluationState::cStopped, 0);
  EXPECT_EQ(actionLeaves[0].at("status"), 0);
  EXPECT_EQ(actionLeaves[0].at("endLine"), actionLeaves[0].at("scriptLine"));
  EXPECT_GT(actionLeaves[0].at("endTime"), 0);
  for (const notation_test::Record& kept : {actionLeaves[1], contentLeaves[0], contentLeaves[1]}) {
    EXPECT_EQ(kept.at("actionFlags") & EvaluationState::cStopped, EvaluationState::cStopped);
    EXPECT_EQ(kept.at("status"), 3);
  }
}

// Long enough for any loaded machine; a state not reached by then fails the test.
constexpr auto cStateWait = std::chrono::seconds(60);

bool WaitFor(const std::function<bool()>& state) {
  const auto deadline = std::chrono::steady_clock::now() + cStateWait;
  while (!state()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A file peer (http_server.py) serving one file "f" of `size` bytes, scripted by `script`
// (its control.json entry: "{}" serves it whole).
class FilePeer {
public:
  FilePeer(const std::string& folder, size_t size, const std::string& script) : folder(folder) {
    fs::create_directories(folder + "/files");
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    EXPECT_TRUE(test_support::WriteWholeFile(folder + "/files/f", bytes));
    EXPECT_TRUE(test_support::WriteWholeFile(folder + "/control.json", "{\"f\": " + script + "}"));
  }
  // The one-file list of the peer's file, without a hash to check.
  DownloadList List(size_t size) const {
    DownloadList list;
    const std::string url = server.URL("/files/f"), sizeText = "size:" + std::to_string(size);
    list.Add(ConstData(url.c_str()), ConstData(sizeText.c_str()), ConstData("sha1:null"));
    return list;
  }

private:
  const std::string folder;
  http_test::HttpTestServer server{folder};
};

const char cGroup[] = "actionsite";
constexpr size_t cFileBytes = 200000;
constexpr size_t cFirstBytes = 50000;
// The peer sends the first bytes at once, then a byte now and then: the transfer goes on
// for longer than any test, and its stop checks keep coming.
const std::string cTrickle = "{\"trickle_after\": " + std::to_string(cFirstBytes) + "}";

std::string DownloadFolder() { return std::string(StoragePath::GetGlobalLocation().FullPathName()) + "/__Download"; }

std::string JobFolder(unsigned long id) { return DownloadFolder() + "/" + cGroup + "/" + std::to_string(id); }

// Whether the job's data work file holds the bytes the peer sends at once.
bool TricklingAfterTheFirstBytes(unsigned long id) {
  std::error_code error;
  const uintmax_t size = fs::file_size(JobFolder(id) + "/1_tmp", error);
  return !error && size >= cFirstBytes;
}

// What a sleep hook of the download tests needs: the peer, what it does on the first
// sleep, and whether the loop may stop yet.
struct DownloadHook {
  const FilePeer* peer = nullptr;
  std::function<void()> first;
  std::function<bool()> mayStop;
  bool firstDone = false;
  size_t sleepsAfter = 0;  // sleeps since mayStop first answered true
};
DownloadHook downloadHook;

// Records each sleep; the first runs the test's step, and the loop stops a few passes
// after the test's state was reached (waiting for it in real time meanwhile).
void DownloadSleepHook(int milliseconds, bool interruptible) {
  ServiceLoopTest::RecordSleepForHooks(milliseconds, interruptible);
  if (!downloadHook.firstDone) {
    downloadHook.firstDone = true;
    downloadHook.first();
    return;
  }
  if (!downloadHook.mayStop()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return;
  }
  if (++downloadHook.sleepsAfter >= 5) ControlManager::SetStopRequest();
}

// A job that finishes is collected by the next pass's download step, once: its trace line
// comes once however many passes follow, and its slot is free again.
TEST_F(ServiceLoopTest, AFinishedJobIsCollectedOnceWithItsTraceLine) {
  const FilePeer peer(scratch / "peer", 1000, "{}");
  const auto deadline = std::chrono::steady_clock::now() + cStateWait;
  downloadHook = DownloadHook();
  downloadHook.first = [&] {
    EXPECT_EQ(DownloadManager::The().ProcessJobRequest(77, cGroup, peer.List(1000), DownloadConfiguration()),
              DownloadManager::JobInProgress);
  };
  downloadHook.mayStop = [&] {
    return !DownloadManager::The().ExistsActiveJob() || std::chrono::steady_clock::now() > deadline;
  };
  ControlManager::SetSleepHookForTests(DownloadSleepHook);

  ASSERT_TRUE(ClientMain(nullptr));
  EXPECT_FALSE(DownloadManager::The().ExistsActiveJob());
  EXPECT_EQ(TraceCount("ActionDebugMessage (action 77 ) Download manager finished with this download."), 1u);
  // The job left its result for the action starter.
  EXPECT_EQ(test_support::ReadWholeFile(JobFolder(77) + "/0"), "A");
  EXPECT_EQ(test_support::ReadWholeFile(JobFolder(77) + "/1").size(), 1000u);
}

// Inside the quiet window the running job is paused: its transfer stops with a retryable
// failure, so its folder holds a retry file with one failure and no result.
TEST_F(ServiceLoopTest, TheQuietWindowPausesTheRunningJob) {
  const FilePeer peer(scratch / "peer", cFileBytes, cTrickle);
  DownloadManager& downloads = DownloadManager::The();
  downloads.SetStoragePath(FileLocation(DownloadFolder().c_str()));
  ASSERT_EQ(downloads.ProcessJobRequest(78, cGroup, peer.List(cFileBytes), DownloadConfiguration()),
            DownloadManager::JobInProgress);
  ASSERT_TRUE(WaitFor([] { return TricklingAfterTheFirstBytes(78); }));

  EnterQuietWindow();
  WaitOutQuietPeriod();
  EXPECT_EQ(Sleeps(), std::vector<int>{60000});

  unsigned long collected = 0;
  ASSERT_TRUE(WaitFor([&] {
    downloads.DoWork(collected, Stringy());
    return collected == 78;
  }));
  std::string retry;
  ASSERT_TRUE(test_support::ReadWholeFile(JobFolder(78) + "/retry", retry));
  ASSERT_EQ(retry.size(), 12u);
  auto word = [&](size_t at) {
    return (uint32_t(uint8_t(retry[at])) << 24) | (uint32_t(uint8_t(retry[at + 1])) << 16) |
           (uint32_t(uint8_t(retry[at + 2])) << 8) | uint32_t(uint8_t(retry[at + 3]));
  };
  EXPECT_EQ(word(0), 16u);  // the format's version
  EXPECT_EQ(word(4), 1u);   // one retryable failure
  EXPECT_FALSE(fs::exists(JobFolder(78) + "/0"));
  EXPECT_FALSE(fs::exists(JobFolder(78) + "/failed"));
}

// A client reset cancels the running job and clears the download folder: once the job's
// thread has stopped no job folder and no file is left below it.
TEST_F(ServiceLoopTest, AClientResetLeavesNoJobFolder) {
  const FilePeer peer(scratch / "peer", cFileBytes, cTrickle);
  const auto deadline = std::chrono::steady_clock::now() + cStateWait;
  downloadHook = DownloadHook();
  downloadHook.first = [&] {
    ASSERT_EQ(DownloadManager::The().ProcessJobRequest(79, cGroup, peer.List(cFileBytes), DownloadConfiguration()),
              DownloadManager::JobInProgress);
    // Results of earlier jobs, and a stray file.
    fs::create_directories(JobFolder(55));
    ASSERT_TRUE(test_support::WriteWholeFile(JobFolder(55) + "/0", "A"));
    fs::create_directories(DownloadFolder() + "/other/12");
    ASSERT_TRUE(test_support::WriteWholeFile(DownloadFolder() + "/other/12/failed", "Http_err_SOCKET_CONNECT"));
    ASSERT_TRUE(test_support::WriteWholeFile(DownloadFolder() + "/stray", "x"));
    ASSERT_TRUE(WaitFor([] { return TricklingAfterTheFirstBytes(79); }));
    ControlManager::The().SetClientResetPending(true);
  };
  downloadHook.mayStop = [&] {
    return TraceCount("DebugMessage (Client resetting)") == 1 || std::chrono::steady_clock::now() > deadline;
  };
  ControlManager::SetSleepHookForTests(DownloadSleepHook);

  ASSERT_TRUE(ClientMain(nullptr));
  EXPECT_EQ(TraceCount("DebugMessage (Client resetting)"), 1u);
  EXPECT_FALSE(DownloadManager::The().ExistsActiveJob());
  // The cancelled job removes its own folder as its thread stops.
  ASSERT_TRUE(WaitFor([] { return !fs::exists(JobFolder(79)); }));
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(DownloadFolder()))
    if (!entry.is_directory() || entry.path().parent_path() != DownloadFolder()) left.push_back(entry.path().string());
  EXPECT_TRUE(left.empty()) << left.front();
}

// A client reset that cannot make the action site again ends the agent: the configured
// masthead is no longer relevant here when a pass performs the reset asked for during
// the pass before. Nothing runs after the failed reset but the shut-down, and no site is
// left.
TEST_F(ServiceLoopTest, AFailedClientResetEndsTheAgent) {
  ControlManager::SetSleepHookForTests([](int milliseconds, bool interruptible) {
    StopAfterSomeSleeps(milliseconds, interruptible);  // should the loop go on after all
    if (Sleeps().size() != 1) return;
    const std::string configured = getenv(test_support::cActionMastheadVariable);
    ASSERT_TRUE(test_support::InstallActionMasthead(configured, cMastheads + "/not-relevant.mh"));
    ControlManager::The().SetClientResetPending(true);
  });
  EXPECT_TRUE(ClientMain(nullptr));               // the loop ran and ended
  EXPECT_LT(Sleeps().size(), cSleepsBeforeStop);  // the reset ended the loop, not the stop
  EXPECT_EQ(TraceCount("DebugMessage (Entering service loop)"), 1u);
  EXPECT_EQ(TraceCount("DebugMessage (Client resetting)"), 1u);
  EXPECT_EQ(TraceCount("FailedToLoadActionSite"), 1u);
  EXPECT_EQ(TraceAfter("FailedToLoadActionSite"), "DebugMessage (StopActiveAction)");
  EXPECT_EQ(TraceCount("DebugMessage (Uninitialize() complete)"), 1u);
  EXPECT_FALSE(fs::exists(storage + "/__VYRData/Action Site"));
}

// The action site's gather URL as MakeStoredActionSite gives it.
std::string StoredActionSiteUrl(const test_support::AgentServer& server) {
  return server.Base() + "/cgi-bin/x/actionsite";
}

// One call of the action step as the service loop made it.
struct WorkCall {
  unsigned long id;
  int64_t budgetMicroseconds;
  bool highPriority;  // whether a high-priority program was reported at the time
};
std::vector<WorkCall> workCalls;

void RecordWork(unsigned long id, TimeInterval budget) {
  workCalls.push_back({id, budget.Microseconds(), OptionsManager::The().GetHighPriorityActive()});
}

// Settings that give the action step a budget of 150 ms at every priority: the work
// slice (300 ms) times the action percentage (50).
const std::vector<client_test::ClientSetting> cActionBudgetSettings = {{"_VYRClient_Resource_WorkIdle", "300", ""},
                                                                       {"_VYRClient_Resource_WorkLowest", "300", ""},
                                                                       {"_VYRClient_Resource_WorkNormal", "300", ""},
                                                                       {"_VYRClient_Resource_ActionPercent", "50", ""}};
constexpr int64_t cActionBudgetMicroseconds = 150000;

// A job that finishes takes its action off the download-pending list in the pass that
// collects it, and that pass hands its id to the action step, once; every other pass
// scans (id 0). Each call has the budget the settings give. Another action waiting for
// its downloads stays listed.
TEST_F(ServiceLoopTest, AFinishedJobTakesItsActionOffThePendingList) {
  WriteClientSettings(cActionBudgetSettings);
  workCalls.clear();
  ActionManager::SetWorkObserverForTests(RecordWork);
  const FilePeer peer(scratch / "peer", 1000, "{}");
  const auto deadline = std::chrono::steady_clock::now() + cStateWait;
  downloadHook = DownloadHook();
  downloadHook.first = [&] {
    ActionManager::The().AddToDownloadPendingList(76, TimeInterval::Minute());
    ActionManager::The().AddToDownloadPendingList(75, TimeInterval::Minute());
    EXPECT_EQ(DownloadManager::The().ProcessJobRequest(76, cGroup, peer.List(1000), DownloadConfiguration()),
              DownloadManager::JobInProgress);
  };
  downloadHook.mayStop = [&] {
    return !DownloadManager::The().ExistsActiveJob() || std::chrono::steady_clock::now() > deadline;
  };
  ControlManager::SetSleepHookForTests(DownloadSleepHook);

  ASSERT_TRUE(ClientMain(nullptr));
  EXPECT_EQ(TraceCount("ActionDebugMessage (action 76 ) Download manager finished with this download."), 1u);
  EXPECT_FALSE(ActionManager::The().IsDownloadPending(76));
  EXPECT_TRUE(ActionManager::The().IsDownloadPending(75));
  ASSERT_FALSE(workCalls.empty());
  EXPECT_EQ(std::count_if(workCalls.begin(), workCalls.end(), [](const WorkCall& call) { return call.id == 76; }), 1);
  for (const WorkCall& call : workCalls) {
    EXPECT_TRUE(call.id == 0 || call.id == 76) << call.id;
    EXPECT_EQ(call.budgetMicroseconds, cActionBudgetMicroseconds);
  }
}

// DownloadPing names an action whose downloads the relay now holds: that action leaves
// the pending list, the others stay, and the cycle's command is kept.
TEST_F(ServiceLoopTest, DownloadPingTakesItsActionOffThePendingList) {
  ActionManager& actions = ActionManager::The();
  actions.AddToDownloadPendingList(61, TimeInterval::Minute());
  actions.AddToDownloadPendingList(62, TimeInterval::Minute());
  ServiceLoopState loop;
  loop.lastCommand = ControlCommand{ControlCommand::cRefresh, 0, 0};
  DispatchCommand(ControlCommand{ControlCommand::cDownloadPing, 61, 0}, loop);
  EXPECT_FALSE(actions.IsDownloadPending(61));
  EXPECT_TRUE(actions.IsDownloadPending(62));
  EXPECT_EQ(loop.lastCommand.type, ControlCommand::cRefresh);
  DispatchCommand(ControlCommand{ControlCommand::cDownloadPing, 99, 0}, loop);  // not listed
  EXPECT_TRUE(actions.IsDownloadPending(62));
}

// While an action runs the quiet window holds nothing up: no sleep, and the transfer
// an action may wait for is not paused. Once it has gone the window is slept in again.
TEST_F(ServiceLoopTest, TheQuietWindowWaitsWhileAnActionRuns) {
  Site* site = MakeSite("actionsite", true);
  ASSERT_NE(site, nullptr);
  ActionManager& actions = ActionManager::The();
  actions.SetActionSite(site);
  ASSERT_NE(
      action_test::AddActions(*site, scratch.Root(), "actions.adv",
                              {{402, "Activate-When: true\r\n" + action_test::ContextOf("http://127.0.0.1/actionsite"),
                                "// one\r\n// two\r\n"}}),
      nullptr);
  TimeInterval budget = TimeInterval::Second() * 30;
  actions.DoWork(402, budget);
  ASSERT_TRUE(actions.IsActiveAction());

  EnterQuietWindow();
  WaitOutQuietPeriod();
  EXPECT_TRUE(Sleeps().empty());
  actions.StopActiveAction();
  WaitOutQuietPeriod();
  EXPECT_EQ(Sleeps(), std::vector<int>{60000});
}

// The record of a sleep hook that stops the loop a few passes after the stored action
// 401 has run to its end (or when the wait is over), and notes which sleeps came while
// it ran.
struct ActionRunHook {
  std::chrono::steady_clock::time_point deadline;
  std::vector<int> whileRunning;
  bool started = false;
  size_t sleepsAfterEnd = 0;
};
ActionRunHook actionRunHook;

void ActionRunSleepHook(int milliseconds, bool interruptible) {
  ServiceLoopTest::RecordSleepForHooks(milliseconds, interruptible);
  ActionManager& actions = ActionManager::The();
  if (actions.IsActiveAction()) {
    actionRunHook.started = true;
    actionRunHook.whileRunning.push_back(milliseconds);
    return;
  }
  if ((actionRunHook.started && ++actionRunHook.sleepsAfterEnd >= 3) ||
      std::chrono::steady_clock::now() > actionRunHook.deadline)
    ControlManager::SetStopRequest();
}

// The loop gives a stored action its slices until it has run to its end; each pass's
// sleep while it ran scales with the slice as ActionWork : ActionSleep says (idle
// defaults: 2 ms of work to 96 ms of sleep, so a multiple of 48 ms, at most 1000 ms),
// and its start and its end each count once in the create/delete count.
TEST_F(ServiceLoopTest, TheLoopRunsAStoredActionToItsEnd) {
  Site* action = MakeStoredActionSite();
  ASSERT_NE(action, nullptr);
  std::string script;
  for (int line = 0; line < 20; ++line) script += "// line " + std::to_string(line) + "\r\n";
  ASSERT_NE(action_test::AddActions(
                *action, scratch.Root(), "actions.adv",
                {{401, "Activate-When: true\r\n" + action_test::ContextOf(StoredActionSiteUrl(server)), script}}),
            nullptr);
  SaveAndForget();
  actionRunHook = ActionRunHook();
  actionRunHook.deadline = std::chrono::steady_clock::now() + cStateWait;
  ControlManager::SetSleepHookForTests(ActionRunSleepHook);
  ASSERT_TRUE(ClientMain(nullptr));
  ASSERT_TRUE(actionRunHook.started) << test_support::ReadWholeFile(trace);
  EXPECT_FALSE(ActionManager::The().IsActiveAction());
  ASSERT_FALSE(actionRunHook.whileRunning.empty());
  for (int sleep : actionRunHook.whileRunning) EXPECT_TRUE(sleep == 1000 || (sleep > 0 && sleep % 48 == 0)) << sleep;
}

// What the sleep hook of the high-priority test has seen.
struct HighPriorityHook {
  std::chrono::steady_clock::time_point deadline;
  size_t reports = 0;             // sleeps after which the program was reported running
  size_t highPrioritySleeps = 0;  // sleeps that came while the high-priority state held
  bool started = false;           // the action ran once the program had gone
  size_t sleepsAfterStart = 0;
};
HighPriorityHook highPriorityHook;
constexpr size_t cReportsOfTheProgram = 8;
constexpr const char* cConflictProgram = "/usr/sbin/defrag.exe";

// Reports the conflict program at the first sleeps, then no more; stops the loop a few
// passes after the stored action has started (or when the wait is over).
void HighPrioritySleepHook(int milliseconds, bool interruptible) {
  ServiceLoopTest::RecordSleepForHooks(milliseconds, interruptible);
  if (OptionsManager::The().GetHighPriorityActive()) ++highPriorityHook.highPrioritySleeps;
  if (highPriorityHook.reports < cReportsOfTheProgram) {
    ProcessTable::TheProcessTable().AddEntry(77, cConflictProgram);
    ++highPriorityHook.reports;
    return;
  }
  if (ActionManager::The().IsActiveAction()) highPriorityHook.started = true;
  if ((highPriorityHook.started && ++highPriorityHook.sleepsAfterStart >= 3) ||
      std::chrono::steady_clock::now() > highPriorityHook.deadline)
    ControlManager::SetStopRequest();
}

// While a high-priority program runs, a pass gives the action step nothing: no call at
// all, so a stored action that may start waits. Once the program has gone, the passes
// call the step again and the action starts.
TEST_F(ServiceLoopTest, AHighPriorityPassRunsNoActionSlice) {
  Site* action = MakeStoredActionSite();
  ASSERT_NE(action, nullptr);
  ASSERT_NE(
      action_test::AddActions(*action, scratch.Root(), "actions.adv",
                              {{407, "Activate-When: true\r\n" + action_test::ContextOf(StoredActionSiteUrl(server)),
                                "pause while {\"true\"}\r\n"}}),
      nullptr);
  SaveAndForget();
  highPriorityHook = HighPriorityHook();
  highPriorityHook.deadline = std::chrono::steady_clock::now() + cStateWait;
  workCalls.clear();
  ActionManager::SetWorkObserverForTests(RecordWork);
  // Running from the start: the first pass may come before evaluation looks at the
  // processes, so the state that look would give is set at once.
  ProcessTable::TheProcessTable().AddEntry(77, cConflictProgram);
  OptionsManager::The().SetHighPriorityActive(true);
  ControlManager::SetSleepHookForTests(HighPrioritySleepHook);
  ASSERT_TRUE(ClientMain(nullptr));
  EXPECT_GE(highPriorityHook.highPrioritySleeps, cReportsOfTheProgram - 1) << test_support::ReadWholeFile(trace);
  ASSERT_TRUE(highPriorityHook.started) << test_support::ReadWholeFile(trace);
  ASSERT_FALSE(workCalls.empty());
  for (const WorkCall& call : workCalls) EXPECT_FALSE(call.highPriority);
}

const std::string cOwnContext = "Activate-When: true\r\n" + action_test::ContextOf("http://127.0.0.1/actionsite");

// Entries of the running action's file that leave the advice list reach the action
// manager through UIConnect: the action stops, and the pending list of the action site
// is emptied.
TEST_F(ServiceLoopTest, RemovedEntriesStopTheirRunningAction) {
  Site* site = ActionSiteWith({{404, cOwnContext, "// one\r\n// two\r\n"}});
  ASSERT_NE(site, nullptr);
  ActionManager& actions = ActionManager::The();
  TimeInterval budget = TimeInterval::Second() * 30;
  actions.DoWork(404, budget);
  ASSERT_TRUE(actions.IsActiveAction());
  actions.AddToDownloadPendingList(70, TimeInterval::Minute());
  const unsigned long index = action_test::IndexOf(404);
  ASSERT_NE(index, AdviceList::cNoIndex);
  AdviceList::TheAdviceList().RemoveFileEntries(*AdviceList::TheAdviceList()[index].file);
  EXPECT_FALSE(actions.IsActiveAction());
  EXPECT_FALSE(actions.IsDownloadPending(70));
  EXPECT_EQ(action_test::IndexOf(404), AdviceList::cNoIndex);
}

// A message of the action site that turns not relevant stops waiting for its downloads;
// the others keep waiting.
TEST_F(ServiceLoopTest, AMessageTurningNotRelevantLeavesThePendingList) {
  Site* site = ActionSiteWith({{405, cOwnContext, "// x"}, {406, cOwnContext, "// x"}});
  ASSERT_NE(site, nullptr);
  ActionManager& actions = ActionManager::The();
  AdviceList& list = AdviceList::TheAdviceList();
  for (uint32_t id : {405u, 406u}) {
    list[action_test::IndexOf(id)].SetRelevant(true);
    actions.AddToDownloadPendingList(id, TimeInterval::Minute());
  }
  list[action_test::IndexOf(405)].SetRelevant(false);
  EXPECT_FALSE(actions.IsDownloadPending(405));
  EXPECT_TRUE(actions.IsDownloadPending(406));
  EXPECT_EQ(TraceCount("ActionDebugMessage (action 405 ) removed from pending list (no longer relevant)"), 1u);
}

// A deleted action message of the action site cancels that action's download job: its
// transfer stops, its slot is freed and its folder goes. A deletion of another action
// leaves the job.
TEST_F(ServiceLoopTest, ADeletedActionMessageCancelsItsJob) {
  const FilePeer peer(scratch / "peer", cFileBytes, cTrickle);
  Site* site = MakeSite(cGroup, true);
  ASSERT_NE(site, nullptr);
  DownloadManager& downloads = DownloadManager::The();
  downloads.SetStoragePath(FileLocation(DownloadFolder().c_str()));
  ASSERT_EQ(downloads.ProcessJobRequest(81, cGroup, peer.List(cFileBytes), DownloadConfiguration()),
            DownloadManager::JobInProgress);
  ASSERT_TRUE(WaitFor([] { return TricklingAfterTheFirstBytes(81); }));
  GatherManager::NotifyActionDeleted(80, *site);
  EXPECT_TRUE(downloads.ExistsActiveJob());
  GatherManager::NotifyActionDeleted(81, *site);
  // The stopped job's slot is freed when the loop's download step collects it.
  EXPECT_TRUE(WaitFor([&] {
    unsigned long collected = 0;
    downloads.DoWork(collected, Stringy());
    return !downloads.ExistsActiveJob();
  }));
  EXPECT_TRUE(WaitFor([] { return !fs::exists(JobFolder(81)); }));
}

}  // namespace
