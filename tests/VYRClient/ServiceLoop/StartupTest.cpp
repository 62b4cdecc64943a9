// Start-up and shut-down. The real program runs on a temporary root with the stand-in
// engine (or one of its variants) installed and an action-site masthead configured,
// signed for the test's agent server, where start-up registers; a run that comes up is
// stopped with SIGTERM once it enters the service loop. Inspector
// loading runs in the test process, over the stand-in engine loaded there.
#include "VYRClient/ServiceLoop/Startup.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Notation/Notation.h"
#include "tests/TestSupport/AgentRoot.h"
#include "tests/TestSupport/AgentRun.h"
#include "tests/TestSupport/AgentServer.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/StandInEngine.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/ClientFixture.h"
#include "tests/VYRClient/Datagrams.h"

namespace {

namespace fs = std::filesystem;
using peer_process::ShellQuote;
using test_support::LogEntries;
using test_support::ReadWholeFile;
using test_support::TraceTexts;

const std::string cLockPeer = std::string(VYR_SOURCE_DIR) + "/tests/Platform/Universe/Files/lock_peer.py";
// For the end of a run after its SIGTERM; the agent takes well under a second.
constexpr auto cStopDeadline = std::chrono::seconds(120);

class StartupTest : public test_support::ScratchFolderTest {
protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(storage.c_str(), 0755), 0);
    ASSERT_TRUE(test_support::InstallEngine(storage));
    ASSERT_GT(server.Port(), 0);
    ASSERT_TRUE(test_support::SignActionSiteMastheads(mastheads, server.Base()));
    Configure("action-site.mh");
    port = client_test::FreeUdpPort();
    ASSERT_NE(port, 0);
    server.AnswerWithListenPort(port);
    ASSERT_TRUE(test_support::WriteWholeFile(
        config, client_test::AgentSettingsText(test_support::AgentRootOptions(storage), port, trace)));
  }

  // Runs the agent in the foreground with a fresh trace; one that comes up is stopped
  // with SIGTERM when it enters the service loop (within 30 s). Its exit status.
  int Run() {
    fs::remove(trace);
    test_support::SpawnedAgent agent(
        VYRCLIENT_PATH, {"-NoService"},
        {"VYRClientConfigPath=" + config, std::string(test_support::cActionMastheadVariable) + "=" + masthead},
        Path("output"), errors);
    test_support::Await([&] {
      return agent.Wait(std::chrono::milliseconds(0)) ||
             ReadWholeFile(trace).find("Entering service loop") != std::string::npos;
    });
    agent.Signal(SIGTERM);
    return agent.Wait(cStopDeadline) ? agent.ExitStatus() : -1;
  }

  bool Traced(const std::string& text) const { return test_support::Traced(trace, text); }
  bool Logged(const std::string& entry) const {
    const std::vector<std::string> entries = LogEntries(storage);
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  }
  // Whether the client log has `first` and, after it, `second`.
  bool LoggedInOrder(const std::string& first, const std::string& second) const {
    const std::vector<std::string> entries = LogEntries(storage);
    auto at = std::find(entries.begin(), entries.end(), first);
    return at != entries.end() && std::find(at + 1, entries.end(), second) != entries.end();
  }
  // Whether the trace has `first` and, after it, `second`.
  bool TracedInOrder(const std::string& first, const std::string& second) const {
    const std::vector<std::string> texts = TraceTexts(trace);
    auto at = std::find(texts.begin(), texts.end(), first);
    return at != texts.end() && std::find(at + 1, texts.end(), second) != texts.end();
  }
  // The site folders of the data folder.
  std::vector<std::string> SiteFolders() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(storage + "/__VYRData", ignored)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_directory() && name.rfind("__", 0) != 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string LockPeer() const {
    return peer_process::RunCapture(std::string(VYR_PYTHON) + " " + ShellQuote(cLockPeer) + " try " +
                                    ShellQuote(storage + "/.VYRClientRunning.write"));
  }
  static bool SameBytes(const std::string& a, const std::string& b) {
    return peer_process::RunCaptureWithStatus("cmp -s " + ShellQuote(a) + " " + ShellQuote(b)).status == 0;
  }
  void Configure(const std::string& name) {
    ASSERT_TRUE(test_support::InstallActionMasthead(masthead, mastheads + "/" + name));
  }

  // The agent's server, and the mastheads signed for it.
  test_support::AgentServer server;
  const std::string mastheads = Path("mastheads");
  const std::string storage = Path("root");
  const std::string config = Path("VYRClient.config");
  const std::string masthead = Path("action.mh");
  const std::string trace = Path("trace.log");
  const std::string errors = Path("errors");
  const std::string actionSite = storage + "/__VYRData/Action Site";
  uint16_t port = 0;
};

// Without an engine start-up stops at once; shut-down still runs every step, in order,
// and frees the lock.
TEST_F(StartupTest, WithoutTheEngineItStopsAndShutsDownInOrder) {
  fs::remove(test_support::AgentLibFolder(storage) + "/libEngine.so");
  EXPECT_EQ(Run(), 1);
  const std::vector<std::string> texts = TraceTexts(trace);
  const std::vector<std::string> expected = {
      "A Vantir component (Engine.dll) is missing. (" + test_support::AgentLibFolder(storage) + "/libEngine.so)",
      "DebugMessage (StopActiveAction)",
      "DebugMessage (SaveChangedSites)",
      "DebugMessage (AdvicePool::DestroyAll)",
      "DebugMessage (SiteMapHolder::ReleaseAll)",
      "DebugMessage (ProcessTable::TheProcessTable().ReleaseAll())",
      "DebugMessage (Releasing Single Instance lock.)",
      "DebugMessage (Uninitialize() complete)"};
  auto first = std::find(texts.begin(), texts.end(), expected[0]);
  ASSERT_NE(first, texts.end()) << ReadWholeFile(trace);
  ASSERT_GE(static_cast<size_t>(texts.end() - first), expected.size());
  EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(LockPeer(), "taken\n");
  EXPECT_TRUE(SiteFolders().empty());
}

// The engine's module name is compared ignoring case; its evaluator range must overlap
// 6-6, and the file must pass the owner and mode check.
TEST_F(StartupTest, TheEngineIsCheckedBeforeItLoads) {
  const std::string engine = test_support::AgentLibFolder(storage) + "/libEngine.so";
  const struct {
    const char* name;
    std::string library;
    mode_t mode;
    bool runs;
  } rows[] = {
      {"upper-case module name", ENGINE_UPPER_CASE_NAME, 0755, true},
      {"evaluator range 7-9", ENGINE_RANGE_7_9, 0755, false},
      {"group-writable", STAND_IN_ENGINE, 0775, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(test_support::InstallFile(row.library, engine, row.mode));
    const int status = Run();
    EXPECT_EQ(Traced("A Vantir component (Engine.dll) is incompatible or damaged. (" + engine + ")"), !row.runs);
    EXPECT_EQ(Traced("Running"), row.runs);
    EXPECT_EQ(Traced("DebugMessage (Entering service loop)"), row.runs);
    EXPECT_EQ(status, row.runs ? 0 : 1) << ReadWholeFile(errors);
    EXPECT_EQ(LockPeer(), "taken\n");
  }
}

// The first start makes the action site with both stored mastheads equal to the
// configured file; the second loads it and adds nothing.
TEST_F(StartupTest, TheFirstStartMakesTheActionSiteAndTheSecondLoadsIt) {
  ASSERT_EQ(Run(), 0) << ReadWholeFile(trace);
  // It registered before it entered the loop.
  EXPECT_TRUE(TracedInOrder("DebugMessage (Registered)", "DebugMessage (Entering service loop)"));
  EXPECT_EQ(server.Registrations(), 1u);
  ASSERT_EQ(SiteFolders(), std::vector<std::string>{"Action Site"});
  EXPECT_TRUE(SameBytes(actionSite + "/Masthead", masthead));
  EXPECT_TRUE(SameBytes(actionSite + "/masthead", masthead));
  const std::string siteData = ReadWholeFile(actionSite + "/__Local/SiteData");

  ASSERT_EQ(Run(), 0) << ReadWholeFile(trace);
  EXPECT_EQ(SiteFolders(), std::vector<std::string>{"Action Site"});
  EXPECT_TRUE(Traced("DebugMessage (Adding sites in map)"));
  EXPECT_FALSE(Traced("DebugMessage (Action site masthead changed)"));
  EXPECT_FALSE(Traced("DebugMessage (Client resetting.)"));
  EXPECT_TRUE(SameBytes(actionSite + "/Masthead", masthead));
}

// A site left by an action site of another gather URL is deleted and a client reset
// asked for; the reset runs before the service loop and makes the action site again from
// the configured masthead.
TEST_F(StartupTest, AnOldActionSiteIsDeleted) {
  Configure("other-action-site.mh");
  ASSERT_EQ(Run(), 0) << ReadWholeFile(trace);
  ASSERT_EQ(SiteFolders(), std::vector<std::string>{"Action Site"});
  Configure("action-site.mh");
  ASSERT_EQ(Run(), 0) << ReadWholeFile(trace);
  EXPECT_TRUE(Traced("DebugMessage (Client resetting.)"));
  EXPECT_TRUE(LoggedInOrder("Old action site url mismatch, starting client reset", "Client resetting"));
  EXPECT_TRUE(TracedInOrder("DebugMessage (Client resetting)", "DebugMessage (Entering service loop)"));
  // One site is left, and it holds the configured masthead: the old one is gone.
  ASSERT_EQ(SiteFolders(), std::vector<std::string>{"Action Site"});
  EXPECT_TRUE(SameBytes(actionSite + "/Masthead", masthead));
  EXPECT_TRUE(SameBytes(actionSite + "/masthead", masthead));
}

// A masthead of other keys cannot vouch for the site's file list: a client reset is
// asked for, and it runs before the service loop, making the site again from the new
// masthead.
TEST_F(StartupTest, AMastheadWithNewKeysStartsAClientReset) {
  ASSERT_EQ(Run(), 0) << ReadWholeFile(trace);
  Configure("rekeyed.mh");
  ASSERT_EQ(Run(), 0) << ReadWholeFile(trace);
  EXPECT_TRUE(Traced("DebugMessage (Action site masthead changed)"));
  EXPECT_FALSE(Traced("DebugMessage (Action site masthead keys are compatible)"));
  EXPECT_TRUE(Traced("DebugMessage (Client resetting.)"));
  EXPECT_TRUE(LoggedInOrder("Action site masthead keys are not compatible, starting client reset", "Client resetting"));
  EXPECT_TRUE(TracedInOrder("DebugMessage (Client resetting)", "DebugMessage (Entering service loop)"));
  ASSERT_EQ(SiteFolders(), std::vector<std::string>{"Action Site"});
  EXPECT_TRUE(SameBytes(actionSite + "/Masthead", mastheads + "/rekeyed.mh"));
  EXPECT_TRUE(SameBytes(actionSite + "/masthead", mastheads + "/rekeyed.mh"));
}

// A stored masthead lost since the last run is put back before the site loads, and is
// then judged as a changed one.
TEST_F(StartupTest, ALostStoredMastheadIsPutBack) {
  ASSERT_EQ(Run(), 0) << ReadWholeFile(trace);
  ASSERT_TRUE(fs::remove(actionSite + "/Masthead"));
  ASSERT_EQ(Run(), 0) << ReadWholeFile(trace);
  EXPECT_FALSE(Traced("DebugMessage (Failed to add action site from masthead)"));
  EXPECT_TRUE(Traced("DebugMessage (Action site masthead changed)"));
  EXPECT_TRUE(SameBytes(actionSite + "/Masthead", masthead));
  EXPECT_EQ(SiteFolders(), std::vector<std::string>{"Action Site"});
}

// Inspector libraries, loaded into the test process after the stand-in engine.
class InspectorLoadingTest : public client_test::ClientFixture {
protected:
  void SetUp() override {
    ClientFixture::SetUp();
    ASSERT_NE(test_support::StandInEngine(), nullptr);
    ASSERT_EQ(InspectorLibraryList::The().Count(), 2u);
    lib = fs::canonical(scratch.Root()).string() + "/lib";
    ASSERT_TRUE(fs::create_directories(lib + "/Inspectors"));
    ASSERT_EQ(chmod(lib.c_str(), 0755), 0);
    ASSERT_EQ(chmod((lib + "/Inspectors").c_str(), 0755), 0);
    StoragePath::SetLibLocation(FileLocation(lib.c_str()));
    WriteSettingsWithTrace({});
  }
  void TearDown() override {
    UnloadInspectors();
    ClientFixture::TearDown();
  }
  void Put(const std::string& name, mode_t mode = 0755) {
    ASSERT_TRUE(test_support::InstallFile(INSPECTOR_CONTEXT_10_20, lib + "/Inspectors/" + name, mode));
  }
  std::string TraceText() const { return ReadWholeFile(trace); }

  std::string lib;
};

// Context range 10-20 overlaps 17-17 and the language range overlaps the engine's: it
// loads. Its copy under another file name is skipped without a trace, and a second
// load finds it listed already.
TEST_F(InspectorLoadingTest, ACompatibleInspectorLoadsAndItsRenamedCopyIsSkipped) {
  Put("libWide.so");
  Put("libCopy.so");
  VerRange engineLanguage(1, 1);
  Stringy name;
  EXPECT_TRUE(IsCompatibleInspector(FileLocation((lib + "/Inspectors/libCopy.so").c_str()), name, engineLanguage));
  EXPECT_STREQ(name.GetText(), "libWide.so");
  ASSERT_TRUE(LoadInspectors(engineLanguage));
  const InspectorLibraryList& list = InspectorLibraryList::The();
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_STREQ(list[2].name.GetText(), "libWide.so");
  EXPECT_NE(list[2].handle, nullptr);
  EXPECT_FALSE(LoadInspectors(engineLanguage));
  EXPECT_EQ(list.Count(), 3u);
  const std::string text = TraceText();
  EXPECT_NE(text.find(": DebugMessage (Loading Inspector Libraries)\n"), std::string::npos);
  EXPECT_NE(text.find(": DebugMessage (" + lib + "/Inspectors/libWide.so)\n"), std::string::npos);
  EXPECT_NE(text.find(": DebugMessage (Done Loading Inspector Libraries)\n"), std::string::npos);
  EXPECT_EQ(text.find("libCopy.so"), std::string::npos);
  EXPECT_TRUE(UnloadInspectors());
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_STREQ(list[0].name.GetText(), "HostApplication");
}

// A language range that misses the engine's makes it incompatible; a group-writable
// file fails the owner and mode check and is not opened.
TEST_F(InspectorLoadingTest, AnIncompatibleOrUntrustedInspectorIsReported) {
  Put("libWide.so", 0775);
  VerRange other(2, 3);
  EXPECT_FALSE(LoadInspectors(other));
  EXPECT_NE(TraceText().find("libWide.so"), std::string::npos);
  VerRange engineLanguage(1, 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadInspectors(engineLanguage));
  EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
  EXPECT_EQ(InspectorLibraryList::The().Count(), 2u);
}

// The compatibility check reads a library only where the owner and mode check lets the
// agent load it: a library or a folder that others may write is not compatible, however
// good its version properties.
TEST_F(InspectorLoadingTest, OnlyALibraryThatPassesTheOwnerAndModeCheckIsCompatible) {
  const struct {
    const char* what;
    mode_t file, inspectors, library;
    bool compatible;
  } rows[] = {
      {"all writable by the owner only", 0755, 0755, 0755, true},
      {"group-writable library", 0775, 0755, 0755, false},
      {"library writable by others", 0757, 0755, 0755, false},
      {"group-writable Inspectors folder", 0755, 0775, 0755, false},
      {"library folder writable by others", 0755, 0755, 0757, false},
  };
  const std::string file = lib + "/Inspectors/libWide.so";
  VerRange engineLanguage(1, 1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Put("libWide.so", row.file);
    ASSERT_EQ(chmod((lib + "/Inspectors").c_str(), row.inspectors), 0);
    ASSERT_EQ(chmod(lib.c_str(), row.library), 0);
    Stringy name;
    EXPECT_EQ(IsCompatibleInspector(FileLocation(file.c_str()), name, engineLanguage), row.compatible);
    EXPECT_EQ(name.GetLength() != 0, row.compatible);  // nothing was read from a refused one
  }
  ASSERT_EQ(chmod((lib + "/Inspectors").c_str(), 0755), 0);
  ASSERT_EQ(chmod(lib.c_str(), 0755), 0);
}

TEST(StartupPieces, AnInterruptedActionIsSetBack) {
  EvaluationState state;
  state.actionFlags = EvaluationState::cStopped | EvaluationState::cActionKind;
  state.status = 213;
  state.scriptLine = 7;
  state.endLine = 2;
  state.distributionStart = Instant::Now();
  const Instant before = Instant::Now();
  ResetInterruptedAction(state);
  EXPECT_EQ(state.actionFlags, EvaluationState::cActionKind);
  EXPECT_EQ(state.status, 0);
  EXPECT_EQ(state.endLine, 7);
  EXPECT_EQ(state.scriptLine, 7);
  EXPECT_GE(state.endTime.Microseconds(), before.Microseconds());
  EXPECT_EQ(state.distributionStart.Microseconds(), 0);
}

}  // namespace
