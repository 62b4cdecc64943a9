// The service loop's upload steps, with the real agent's ClientMain in the test process:
// it registers with the test's agent server (agent_server.py, whose upload program is
// the lab's, demo/upload_receiver.py) and runs passes until the sleep hook sees what the
// test waits for, or a deadline. A file the test puts in the upload buffer reaches the
// server or relay the agent registered with, whole (the receiver checks its SHA-1 with
// hashlib), only when that server takes uploads.
#include "VYRClient/ServiceLoop/UploadUpkeep.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveManager/ArchiveManager.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/ServerExchange/RegistrationManager.h"
#include "VYRClient/ServerExchange/ReportManager.h"
#include "VYRClient/ServiceLoop/ClientMain.h"
#include "VYRClient/ServiceLoop/EvaluationManager.h"
#include "VYRClient/ServiceLoop/Startup.h"
#include "VYRClient/Settings/ClientSettingAccessors.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/Subscriptions/ActionSite.h"
#include "tests/TestSupport/AgentRoot.h"
#include "tests/TestSupport/AgentServer.h"
#include "tests/TestSupport/SpawnedChild.h"
#include "tests/VYRClient/Datagrams.h"
#include "tests/VYRClient/EvaluationFixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto cPassDeadline = std::chrono::seconds(120);  // generous, for loaded machines
constexpr auto cQuietSpan = std::chrono::seconds(10);      // how long an old server is watched
constexpr auto cHookNap = std::chrono::milliseconds(20);   // a pass's sleep, really slept

// What the sleep hook does each pass until it asks for a stop: the test's step returns
// true when the loop may end.
std::function<bool()> passStep;
Clock::time_point passDeadline;

std::string PythonSha1(const std::string& path) {
  test_support::SpawnedChild run(
      {VYR_PYTHON, "-c", "import hashlib,sys;print(hashlib.sha1(open(sys.argv[1],'rb').read()).hexdigest())", path},
      false);
  return run.ReadLine();
}

class UploadUpkeepTest : public client_test::EvaluationFixture {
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
    listenPort = client_test::FreeUdpPort();
    ASSERT_NE(listenPort, 0);
    server.AnswerWithListenPort(listenPort);
    passStep = [] { return true; };
    ControlManager::SetSleepHookForTests(Pass);
  }
  void TearDown() override {
    unsetenv(test_support::cActionMastheadVariable);
    ResetStartupForTests();
    MastheadOperatorSetManager::ResetForTests();
    EvaluationManager::ResetForTests();
    ReportManager::ResetForTests();
    RegistrationManager::ResetForTests();
    EvaluationFixture::TearDown();
  }
  void WriteAgentSettings(std::vector<client_test::ClientSetting> client = {}) {
    client_test::Pairs options = test_support::AgentRootOptions(storage);
    options.push_back({"ListenPort", std::to_string(listenPort)});
    WriteSettingsWithTraceLevel(options, std::move(client), EMsg::cVerboseLevel);
  }
  static void Pass(int, bool) {
    std::this_thread::sleep_for(cHookNap);
    if (passStep() || Clock::now() > passDeadline) ControlManager::SetStopRequest();
  }
  // Runs the agent until the step says so or the deadline has passed.
  void RunAgentUntil(const std::function<bool()>& step, Clock::duration deadline = cPassDeadline) {
    passStep = step;
    passDeadline = Clock::now() + deadline;
    EXPECT_TRUE(ClientMain(nullptr)) << test_support::ReadWholeFile(trace);
  }

  // A buffer file in the default buffer folder, named by hashlib's SHA-1 of its bytes.
  std::string Put(const std::string& bytes) {
    const std::string folder = std::string(StoragePath::GetGlobalLocation().FullPathName()) + "/Upload/sha1";
    fs::create_directories(folder);
    const std::string staged = scratch / "staged";
    EXPECT_TRUE(test_support::WriteWholeFile(staged, bytes));
    const std::string name = PythonSha1(staged);
    inBuffer = folder + "/" + name;
    fs::rename(staged, inBuffer);
    return name;
  }
  bool InBuffer() const { return fs::exists(inBuffer); }
  static std::string Completed(const std::string& name) { return " " + name + " complete sha1 ok\n"; }

  test_support::AgentServer server;
  const std::string mastheads = scratch / "mastheads";
  const std::string signedMasthead = mastheads + "/action-site.mh";
  const std::string masthead = scratch / "action.mh";
  uint16_t listenPort = 0;
  std::string inBuffer;
};

// A file of 300,000 bytes: the first chunk, then chunks of the default size.
std::string Bytes() {
  std::string bytes(300000, 0);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

TEST_F(UploadUpkeepTest, AFileInTheBufferReachesTheServerWhole) {
  WriteAgentSettings();
  const std::string name = Put(Bytes());
  RunAgentUntil([&] { return !InBuffer(); });
  EXPECT_FALSE(InBuffer());
  EXPECT_NE(server.LogFile("uploads.log").find(Completed(name)), std::string::npos) << server.LogFile("uploads.log");
}

TEST_F(UploadUpkeepTest, AFileGoesThroughTheRelayTheAgentChose) {
  test_support::AgentServer relay("127.0.0.2");
  relay.AnswerWithListenPort(listenPort);
  WriteAgentSettings({{"__RelayServer1", relay.Base() + "/", ""}});
  const std::string name = Put(Bytes());
  RunAgentUntil([&] { return !InBuffer(); });
  EXPECT_FALSE(InBuffer());
  EXPECT_NE(relay.LogFile("uploads.log").find(Completed(name)), std::string::npos) << relay.LogFile("uploads.log");
  EXPECT_EQ(server.LogFile("uploads.log"), "");
}

// Up to 4.1.3.3 a server takes no uploads: the worker stays paused.
TEST_F(UploadUpkeepTest, AnOldServerGetsNoUploads) {
  server.Control("{\"listen_port\": " + std::to_string(listenPort) + ", \"version\": \"4.1.3.3\"}");
  WriteAgentSettings();
  Put(Bytes());
  RunAgentUntil([] { return false; }, cQuietSpan);
  EXPECT_TRUE(InBuffer());
  EXPECT_EQ(server.LogFile("uploads.log"), "");
  EXPECT_GE(server.Registrations(), 1u);
}

// A registration that brings a new parent relay pauses the worker; the next pass hands it
// the new URL and resumes it, so the buffer's file goes to the new relay.
TEST_F(UploadUpkeepTest, ANewRelayPausesTheWorkerAndTheNextPassResumesItThere) {
  test_support::AgentServer relay("127.0.0.2");
  relay.AnswerWithListenPort(listenPort);
  WriteAgentSettings();
  const std::string first = Put(Bytes());
  std::string second;
  bool relayNamed = false;
  RunAgentUntil([&] {
    if (!relayNamed && !InBuffer()) {
      // The first file reached the server: now a relay appears and the agent registers.
      OptionsManager::The().SetPrimaryDownloadRelayUrl(Stringy((relay.Base() + "/").c_str()));
      ControlManager::The().ForceRegister();
      relayNamed = true;
    } else if (relayNamed && second.empty() && relay.Registrations() >= 1) {
      // That registration's pass paused the worker; the next one resumes it.
      second = Put(Bytes() + "second");
    }
    return !second.empty() && !InBuffer();
  });
  ASSERT_FALSE(second.empty());
  EXPECT_FALSE(InBuffer());
  EXPECT_NE(server.LogFile("uploads.log").find(Completed(first)), std::string::npos);
  EXPECT_EQ(server.LogFile("uploads.log").find(" " + second + " "), std::string::npos);
  EXPECT_NE(relay.LogFile("uploads.log").find(Completed(second)), std::string::npos) << relay.LogFile("uploads.log");
  EXPECT_GE(relay.Registrations(), 1u);
}

// The settings reach a paused worker, the buffer folder among them; a running one keeps
// its own.
TEST_F(UploadUpkeepTest, ConfigureHandsTheSettingsToAPausedWorkerOnly) {
  WriteAgentSettings({{"_VYRClient_UploadManager_ParentURL", "/other/upload.exe", ""},
                      {"_VYRClient_UploadManager_ChunkSize", "4096", ""},
                      {"_VYRClient_UploadManager_ThrottleKBPS", "9", ""},
                      {"_VYRClient_UploadManager_CleanupHours", "5", ""},
                      {"_VYRClient_UploadManager_BufferDirectory", "/elsewhere/Upload", ""}});
  UploadManager worker("", true);
  ConfigureUploadManager(&worker);
  EXPECT_EQ(worker.UploadPath(), "/other/upload.exe");
  EXPECT_EQ(worker.ChunkSize(), 4096u);
  EXPECT_EQ(worker.ThrottleKBPS(), 9u);
  EXPECT_EQ(worker.CleanupHours(), 5u);
  EXPECT_EQ(worker.BufferDirectory(), "/elsewhere/Upload");

  WriteAgentSettings();
  UploadManager defaults("", true);
  ConfigureUploadManager(&defaults);
  EXPECT_EQ(defaults.UploadPath(), UploadManager::cDefaultUploadPath);
  EXPECT_EQ(defaults.ChunkSize(), UploadManager::cDefaultChunkBytes);
  EXPECT_EQ(defaults.CleanupHours(), UploadManager::cDefaultCleanupHours);
  EXPECT_EQ(defaults.BufferDirectory(), std::string(StoragePath::GetGlobalLocation().FullPathName()) + "/Upload");

  UploadManager running("", false);
  WriteAgentSettings({{"_VYRClient_UploadManager_ChunkSize", "4096", ""}});
  ConfigureUploadManager(&running);
  EXPECT_EQ(running.ChunkSize(), UploadManager::cDefaultChunkBytes);
  ConfigureUploadManager(nullptr);
}

// Start-up makes the archive manager on the worker's buffer, and every pass gives it the
// worker's state: a periodic set's archive goes to the server whole, and once it has
// left the buffer the set's files are the reference copies. Its clock moves a minute a
// reading, so passes are never too close together and the day's period stays the same.
Instant ArchiveClock() {
  static int64_t seconds = 1709640000;
  seconds += 61;
  return Instant(seconds * 1000000);
}

TEST_F(UploadUpkeepTest, APeriodicArchiveReachesTheServerAndBecomesTheReference) {
  const std::string logs = scratch / "logs";
  fs::create_directories(logs);
  ASSERT_TRUE(test_support::WriteWholeFile(logs + "/a.log", Bytes()));
  WriteAgentSettings({{"_VYRClient_ArchiveManager_OperatingMode", "1", ""},
                      {"_VYRClient_ArchiveManager_IntervalSeconds", "86400", ""},
                      {"_VYRClient_ArchiveManager_FileSet-Logs", logs + "/*.log", ""}});
  ArchiveManager::SetClockForTests(ArchiveClock);
  const std::string last = std::string(StoragePath::GetGlobalLocation().FullPathName()) + "/Archive/Last";
  RunAgentUntil([&] { return fs::exists(last + "/Index.txt"); });
  ArchiveManager::SetClockForTests(nullptr);
  ASSERT_TRUE(fs::exists(last + "/Logs_0_a.log"));
  EXPECT_EQ(PythonSha1(last + "/Logs_0_a.log"), PythonSha1(logs + "/a.log"));
  char name[64] = {};
  bool exists = false;
  GetSettingValueString(ArchiveManager::cLastArchiveSetting, name, sizeof name, exists);
  ASSERT_EQ(std::string(name).size(), 40u);
  EXPECT_NE(server.LogFile("uploads.log").find(Completed(name)), std::string::npos) << server.LogFile("uploads.log");
}

}  // namespace
