// The real agent program: each test starts VYRClient with a storage root (the stand-in
// engine installed), a configured action-site masthead signed for the test's agent
// server (where the agent registers, learning its listen port), a settings file, a free
// listen port and a debug trace of its own, talks to it only over loopback UDP
// (datagrams made by Python), and ends every agent it started by its pid.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TestSupport/AgentRoot.h"
#include "tests/TestSupport/AgentRun.h"
#include "tests/TestSupport/AgentServer.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/ClientFixture.h"
#include "tests/VYRClient/Datagrams.h"

namespace {

using Clock = std::chrono::steady_clock;
using client_test::FreeUdpPort;
using client_test::SendDatagrams;
using peer_process::RunCapture;
using peer_process::ShellQuote;
using peer_process::SplitLines;
using test_support::Await;
using test_support::LogEntries;
using test_support::ReadWholeFile;
using test_support::SpawnedAgent;
using test_support::TraceTexts;

constexpr auto cDeadline = test_support::cAgentDeadline;
constexpr uid_t cNobody = 65534;
// The entry of a gather of the action site, which the agent's server does not serve.
constexpr const char* cGatherFailedPrefix = "FAILED to Synchronize - ";
constexpr const char* cGatherFailed = "(gather failed)";
// The entry of a registration attempt, which names the request.
constexpr const char* cRegisteringPrefix = "RegisterOnce: Attempting to register with '";
constexpr const char* cRegistering = "(registering)";

// Waits for a process the test did not start itself but whose parent it became (a
// detached agent, with the test as subreaper), and reaps it. Of a process that is not the
// test's child, only its end is seen (status -1).
bool AwaitEnd(pid_t pid, std::chrono::milliseconds timeout, int& exitStatus) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    if (done < 0 && errno == ECHILD) {
      const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
      const size_t close = stat.rfind(')');
      if (stat.empty() || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0)) {
        exitStatus = -1;
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A detached agent this test started: killed by its pid should the test end before it.
class Daemon {
public:
  explicit Daemon(pid_t pid) : pid(pid) {}
  ~Daemon() {
    int status = 0;
    if (pid > 0 && !ended && kill(pid, SIGKILL) == 0) AwaitEnd(pid, cDeadline, status);
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  // Stops it with SIGTERM; true when it ended, with its status.
  bool Stop(int& status) {
    kill(pid, SIGTERM);
    ended = AwaitEnd(pid, cDeadline, status);
    return ended;
  }

private:
  pid_t pid;
  bool ended = false;
};

// The process holding a POSIX write lock on the file, by lslocks; 0 for none.
pid_t LockHolder(const std::string& path) {
  for (const std::string& line : SplitLines(RunCapture("lslocks --noheadings --raw --output PID,TYPE,MODE,PATH"))) {
    const std::string suffix = " POSIX WRITE " + path;
    if (line.size() > suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
      return std::stoi(line.substr(0, line.find(' ')));
  }
  return 0;
}

class AgentProcessTest : public test_support::ScratchFolderTest {
protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(storage.c_str(), 0777), 0);
    ASSERT_TRUE(test_support::InstallEngine(storage));
    ASSERT_GT(server.Port(), 0);
    ASSERT_TRUE(test_support::SignActionSiteMastheads(mastheads, server.Base()));
    ASSERT_TRUE(test_support::InstallActionMasthead(masthead, mastheads + "/action-site.mh"));
    port = FreeUdpPort();
    ASSERT_NE(port, 0);
    server.AnswerWithListenPort(port);
    WriteConfig();
  }

  void WriteConfig(const char* detail = "10") {
    ASSERT_TRUE(test_support::WriteWholeFile(
        config, client_test::AgentSettingsText(test_support::AgentRootOptions(storage), port, trace, detail)));
  }

  std::unique_ptr<SpawnedAgent> Start(bool foreground = true, const std::vector<std::string>& variables = {}) {
    std::vector<std::string> arguments;
    if (foreground) arguments.push_back("-NoService");
    const std::string output = Path("agent-" + std::to_string(++started));
    std::vector<std::string> environment{"VYRClientConfigPath=" + config,
                                         std::string(test_support::cActionMastheadVariable) + "=" + masthead};
    environment.insert(environment.end(), variables.begin(), variables.end());
    return std::make_unique<SpawnedAgent>(VYRCLIENT_PATH, arguments, environment, output, output + ".err");
  }

  size_t CountTrace(const std::string& prefix) const {
    size_t count = 0;
    for (const std::string& text : TraceTexts(trace)) count += text.rfind(prefix, 0) == 0;
    return count;
  }
  // The client log's entries, each gather failure of the action site shown as
  // cGatherFailed and each registration attempt (at the server's registration path) as
  // cRegistering.
  std::vector<std::string> LogEntriesWithGatherFailures() const {
    const std::string registration = cRegisteringPrefix + server.Base() + "/cgi-bin/vtmarven/clientregister.exe?";
    std::vector<std::string> entries = LogEntries(storage);
    for (std::string& entry : entries) {
      if (entry.rfind(cGatherFailedPrefix, 0) == 0) entry = cGatherFailed;
      if (entry.rfind(registration, 0) == 0) entry = cRegistering;
    }
    return entries;
  }
  bool AwaitTrace(const std::string& prefix, size_t count = 1) const {
    return Await([&] { return CountTrace(prefix) >= count; });
  }
  bool AwaitLog(const std::string& entry) const {
    return Await([&] {
      for (const std::string& line : LogEntries(storage))
        if (line == entry) return true;
      return false;
    });
  }
  std::vector<std::string> Arrivals() const {
    std::vector<std::string> arrivals;
    for (const std::string& text : TraceTexts(trace))
      if (text.rfind("NewCommandArrived ", 0) == 0) arrivals.push_back(text.substr(0, text.rfind(" (")));
    return arrivals;
  }
  // Stops the agent with SIGTERM and expects a clean exit.
  void Stop(SpawnedAgent& agent) {
    agent.Signal(SIGTERM);
    ASSERT_TRUE(agent.Wait(cDeadline));
    EXPECT_EQ(agent.ExitStatus(), 0) << agent.Errors();
  }

  // The agent's server, and the mastheads signed for it.
  test_support::AgentServer server;
  const std::string mastheads = Path("mastheads");
  const std::string storage = Path("root");
  const std::string config = Path("VYRClient.config");
  const std::string masthead = Path("action.mh");
  const std::string trace = Path("trace.log");
  const std::string lockFile = storage + "/.VYRClientRunning.write";
  uint16_t port = 0;
  int started = 0;
};

TEST_F(AgentProcessTest, ACommandArrivesOnceAndItsRepeatIsDropped) {
  auto agent = Start();
  ASSERT_TRUE(AwaitTrace("DebugMessage (Entering service loop)"));
  ASSERT_TRUE(SendDatagrams(port, "[form1(7, 6, 42)]"));
  ASSERT_TRUE(AwaitLog("GatherNow command received"));
  EXPECT_EQ(CountTrace("NewCommandArrived 6 42 0"), 1u);
  // Again: dropped; the Refresh behind it shows the repeat was read.
  ASSERT_TRUE(SendDatagrams(port, "[form1(7, 6, 42), form2(8, 3, 0, 0)]"));
  ASSERT_TRUE(AwaitLog("Refresh command received"));
  // Start-up registered (the commands came to the port the answer gave); the first pass
  // gathered every site, and GatherNow did again; Refresh gathers nothing.
  EXPECT_EQ(LogEntriesWithGatherFailures(),
            (std::vector<std::string>{cRegistering, cGatherFailed, "GatherNow command received", cGatherFailed,
                                      "Refresh command received"}));
  EXPECT_EQ(server.Registrations(), 1u);
  EXPECT_EQ(CountTrace("DebugMessage (Registered)"), 1u);
  EXPECT_EQ(CountTrace("NewCommandArrived 6 42 0"), 1u);
  Stop(*agent);
}

TEST_F(AgentProcessTest, TheLastFiveIdsAreRemembered) {
  auto agent = Start();
  ASSERT_TRUE(AwaitTrace("DebugMessage (Entering service loop)"));
  ASSERT_TRUE(SendDatagrams(port,
                            "[form1(i, 1, i) for i in range(1, 7)] + [form1(1, 1, 101), form1(3, 1, 103)]"
                            " + [form1(50, 3, 0)]"));
  ASSERT_TRUE(AwaitLog("Refresh command received"));
  EXPECT_EQ(Arrivals(),
            (std::vector<std::string>{"NewCommandArrived 1 1 0", "NewCommandArrived 1 2 0", "NewCommandArrived 1 3 0",
                                      "NewCommandArrived 1 4 0", "NewCommandArrived 1 5 0", "NewCommandArrived 1 6 0",
                                      "NewCommandArrived 1 101 0", "NewCommandArrived 3 0 0"}));
  Stop(*agent);
}

TEST_F(AgentProcessTest, MalformedDatagramsAndUnknownTypesLeaveNoLogLine) {
  auto agent = Start();
  ASSERT_TRUE(AwaitTrace("DebugMessage (Entering service loop)"));
  ASSERT_TRUE(SendDatagrams(port,
                            "[b'VYR10' + form2(60, 6, 1, 2)[5:],"  // 25 bytes, short magic
                            " b'VYR11' + form1(61, 6, 1)[5:],"     // 21 bytes, long magic
                            " form1(62, 6, 1)[:-4] + b'done',"
                            " form1(63, 6, 1) + bytes(179),"  // 200 bytes
                            " form1(64, 0, 1), form1(65, 13, 1), form1(66, 3, 0)]"));
  ASSERT_TRUE(AwaitLog("Refresh command received"));
  // Only the registration and the first pass's gather of every site come before the one
  // command.
  EXPECT_EQ(LogEntriesWithGatherFailures(),
            (std::vector<std::string>{cRegistering, cGatherFailed, "Refresh command received"}));
  EXPECT_EQ(Arrivals(), (std::vector<std::string>{"NewCommandArrived 0 1 0", "NewCommandArrived 13 1 0",
                                                  "NewCommandArrived 3 0 0"}));
  Stop(*agent);
}

TEST_F(AgentProcessTest, HoldsTheLockAndRefusesASecondAgent) {
  auto agent = Start();
  ASSERT_TRUE(AwaitTrace("DebugMessage (Entering service loop)"));
  EXPECT_EQ(LockHolder(lockFile), agent->Pid());
  auto second = Start();
  ASSERT_TRUE(second->Wait(cDeadline));
  EXPECT_EQ(second->ExitStatus(), 1);
  EXPECT_EQ(second->Errors(), "VYRClient is already running. (" + lockFile + ")\n");
  EXPECT_EQ(LockHolder(lockFile), agent->Pid());
  Stop(*agent);
}

// A start refused the lock shares the running agent's files: it writes none of them. A
// value added by hand in a form a rewrite would not keep shows a rewrite in the bytes,
// and the file's inode and time show any write at all.
TEST_F(AgentProcessTest, ARefusedSecondAgentLeavesTheSettingsFileAsItIs) {
  auto agent = Start();
  ASSERT_TRUE(AwaitTrace("DebugMessage (Entering service loop)"));
  const std::string text = ReadWholeFile(config) + "[Hand Edited]\nnote   =   as typed\n";
  ASSERT_TRUE(test_support::WriteWholeFile(config, text));
  struct stat before {};
  ASSERT_EQ(stat(config.c_str(), &before), 0);

  auto second = Start();
  ASSERT_TRUE(second->Wait(cDeadline));
  EXPECT_EQ(second->ExitStatus(), 1);
  EXPECT_EQ(ReadWholeFile(config), text);
  struct stat after {};
  ASSERT_EQ(stat(config.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(LockHolder(lockFile), agent->Pid());
  Stop(*agent);
}

// Each start-up failure, in the foreground and detached: exit 1 and one line on the
// starter's standard error, the fixed text and the full path of what is missing or wrong.
TEST_F(AgentProcessTest, EachStartUpFailureNamesWhatAndWhere) {
  const std::string engine = test_support::AgentLibFolder(storage) + "/libEngine.so";
  const std::string missing = Path("missing");
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string config;  // the settings file named; empty: this test's
    std::string line;
    bool clientLog;
  } rows[] = {
      {"settings file in a missing folder", [] {}, missing + "/VYRClient.config",
       "Cannot read the settings file. (" + missing + "/VYRClient.config)", false},
      {"storage root missing", [&] { std::filesystem::rename(storage, storage + ".away"); }, "",
       "The storage root is not a folder. (" + storage + ")", false},
      {"engine missing", [&] { std::filesystem::remove(engine); }, "",
       "A Vantir component (Engine.dll) is missing. (" + engine + ")", true},
      {"engine damaged", [&] { test_support::WriteWholeFile(engine, "not a library"); }, "",
       "A Vantir component (Engine.dll) is incompatible or damaged. (" + engine + ")", true},
      {"masthead missing", [&] { std::filesystem::remove(masthead); }, "",
       "Failed to load action site masthead. (" + masthead + ")", true},
  };
  for (const auto& row : rows) {
    for (bool foreground : {true, false}) {
      SCOPED_TRACE(std::string(row.what) + (foreground ? ", foreground" : ", detached"));
      std::error_code ignored;
      std::filesystem::remove_all(storage, ignored);
      std::filesystem::remove_all(storage + ".away", ignored);
      ASSERT_EQ(mkdir(storage.c_str(), 0777), 0);
      ASSERT_TRUE(test_support::InstallEngine(storage));
      ASSERT_TRUE(test_support::InstallActionMasthead(masthead, mastheads + "/action-site.mh"));
      row.arrange();
      std::vector<std::string> arguments;
      if (foreground) arguments.push_back("-NoService");
      const std::string output = Path("failed-" + std::to_string(++started));
      SpawnedAgent agent(VYRCLIENT_PATH, arguments,
                         {"VYRClientConfigPath=" + (row.config.empty() ? config : row.config),
                          std::string(test_support::cActionMastheadVariable) + "=" + masthead},
                         output, output + ".err");
      ASSERT_TRUE(agent.Wait(cDeadline));
      EXPECT_EQ(agent.ExitStatus(), 1);
      EXPECT_EQ(agent.Errors(), row.line + "\n");
      if (row.clientLog) {
        const std::vector<std::string> entries = LogEntries(storage);
        EXPECT_NE(std::find(entries.begin(), entries.end(), row.line), entries.end());
      }
    }
  }
}

TEST_F(AgentProcessTest, OfTwentyStartedAtOnceOneRuns) {
  constexpr int cAgents = 20;
  std::vector<std::unique_ptr<SpawnedAgent>> agents;
  for (int i = 0; i < cAgents; ++i) agents.push_back(Start());
  // The losers do not wait for the lock: they all end while the winner runs.
  ASSERT_TRUE(Await([&] {
    size_t alive = 0;
    for (auto& agent : agents) alive += !agent->Wait(std::chrono::milliseconds(0));
    return alive <= 1;
  }));
  SpawnedAgent* winner = nullptr;
  int refused = 0;
  for (auto& agent : agents) {
    if (agent->Running()) {
      winner = agent.get();
      continue;
    }
    EXPECT_EQ(agent->ExitStatus(), 1);
    EXPECT_EQ(agent->Errors(), "VYRClient is already running. (" + lockFile + ")\n");
    ++refused;
  }
  ASSERT_NE(winner, nullptr);
  EXPECT_EQ(refused, cAgents - 1);
  ASSERT_TRUE(AwaitTrace("DebugMessage (Entering service loop)"));
  EXPECT_EQ(CountTrace("DebugMessage (Entering service loop)"), 1u);
  EXPECT_EQ(LockHolder(lockFile), winner->Pid());
  Stop(*winner);
}

TEST_F(AgentProcessTest, AStopSignalEndsItInOrder) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    unlink(trace.c_str());
    auto agent = Start();
    ASSERT_TRUE(AwaitTrace("DebugMessage (Entering service loop)"));
    const auto start = Clock::now();
    agent->Signal(signal);
    ASSERT_TRUE(agent->Wait(cDeadline));
    EXPECT_EQ(agent->ExitStatus(), 0) << agent->Errors();
    std::cout << "stopped " << std::chrono::duration<double>(Clock::now() - start).count() << " s after the signal\n";
    std::vector<std::string> texts = TraceTexts(trace);
    auto releasing = std::find(texts.begin(), texts.end(), "DebugMessage (Releasing Single Instance lock.)");
    auto complete = std::find(texts.begin(), texts.end(), "DebugMessage (Uninitialize() complete)");
    // The last write, the clock shift, comes while the lock is still held.
    auto registration = std::find(texts.begin(), texts.end(), "DebugMessage (RegistrationManager destructor)");
    EXPECT_NE(releasing, texts.end());
    EXPECT_NE(complete, texts.end());
    EXPECT_LT(releasing, complete);
    EXPECT_LT(registration, releasing);
    EXPECT_EQ(LockHolder(lockFile), 0);
  }
}

// A login refusal left by an agent that ended mid-countdown goes at the next start; one
// with any other text is the administrator's and stays.
TEST_F(AgentProcessTest, AtStartOnlyItsOwnLeftoverLoginRefusalGoes) {
  const std::string nologin = Path("nologin");
  const std::pair<std::string, bool> cases[] = {{"VYRagent is shutting down or restarting this computer.\n", false},
                                                {"Logins are off until Monday.\n", true}};
  for (const auto& [text, kept] : cases) {
    SCOPED_TRACE(text);
    unlink(trace.c_str());
    ASSERT_TRUE(test_support::WriteWholeFile(nologin, text));
    auto agent = Start(true, {"VYRClientNoLoginFile=" + nologin});
    ASSERT_TRUE(AwaitTrace("DebugMessage (Entering service loop)"));
    Stop(*agent);
    EXPECT_EQ(access(nologin.c_str(), F_OK) == 0, kept);
    if (kept) {
      EXPECT_EQ(test_support::ReadWholeFile(nologin), text);
    }
  }
}

// The evaluation scheduler is made at start-up and goes at exit, after the shut-down.
// Start-up loads the engine, so the passes run evaluation cycles meanwhile.
TEST_F(AgentProcessTest, TheEvaluationSchedulerLivesUntilTheProcessExits) {
  WriteConfig("1000");
  auto agent = Start();
  ASSERT_TRUE(AwaitTrace("DebugMessage (Entering service loop)"));
  ASSERT_TRUE(SendDatagrams(port, "[form1(1, 3, 0)]"));
  ASSERT_TRUE(AwaitLog("Refresh command received"));  // passes have run
  Stop(*agent);
  const std::vector<std::string> texts = TraceTexts(trace);
  auto complete = std::find(texts.begin(), texts.end(), "DebugMessage (Uninitialize() complete)");
  auto destructor = std::find(texts.begin(), texts.end(), "DebugMessage (EvaluationManager destructor)");
  EXPECT_NE(destructor, texts.end());
  EXPECT_LT(complete, destructor);
  EXPECT_GT(CountTrace("VerboseMessage (EvaluationManager::"), 0u);
}

TEST_F(AgentProcessTest, DetachedItRunsAsADaemonOnceItHoldsTheLock) {
  // Orphans of the test's children come to the test, which can then reap the daemon.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct ResetSubreaper {
    ~ResetSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } reset;
  auto starter = Start(false);
  ASSERT_TRUE(starter->Wait(cDeadline));
  EXPECT_EQ(starter->ExitStatus(), 0) << starter->Errors();
  EXPECT_EQ(starter->Errors(), "");
  const pid_t daemon = LockHolder(lockFile);  // held already when the starter ended
  ASSERT_GT(daemon, 0);
  ASSERT_NE(daemon, starter->Pid());
  Daemon guard(daemon);

  const std::vector<std::string> fields =
      SplitLines(RunCapture("ps -o tty=,sid=,ni= -p " + std::to_string(daemon) + " | tr -s ' ' '\\n' | sed '/^$/d'"));
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], "?");
  const pid_t session = std::stoi(fields[1]);
  EXPECT_NE(session, getsid(0));
  EXPECT_NE(session, daemon);  // no session leader: it can never get a terminal
  EXPECT_EQ(fields[2], "5");

  const std::string proc = "/proc/" + std::to_string(daemon);
  for (int fd = 0; fd <= 2; ++fd)
    EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/" + std::to_string(fd)).string(), "/dev/null") << fd;
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/cwd").string(), "/");
  // Everything else it holds (the lock file, the socket) is closed on exec.
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fdinfo")) {
    const int fd = std::stoi(entry.path().filename().string());
    if (fd <= 2) continue;
    const std::string info = ReadWholeFile(entry.path().string());
    // The daemon registers and gathers meanwhile: a transfer's socket may close between
    // the listing and the read.
    if (info.empty()) continue;
    const size_t flags = info.find("flags:");
    ASSERT_NE(flags, std::string::npos);
    const unsigned long value = std::stoul(info.substr(flags + 6), nullptr, 8);
    std::error_code gone;
    EXPECT_NE(value & O_CLOEXEC, 0u) << "descriptor " << fd << " -> "
                                     << std::filesystem::read_symlink(proc + "/fd/" + std::to_string(fd), gone);
  }

  // A second detached start hears from its daemon why it stopped.
  auto second = Start(false);
  ASSERT_TRUE(second->Wait(cDeadline));
  EXPECT_EQ(second->ExitStatus(), 1);
  EXPECT_EQ(second->Errors(), "VYRClient is already running. (" + lockFile + ")\n");

  // The daemon listens once it has registered; a datagram before that is lost.
  ASSERT_TRUE(AwaitTrace("DebugMessage (Entering service loop)"));
  ASSERT_TRUE(SendDatagrams(port, "[form1(1, 6, 0)]"));
  EXPECT_TRUE(AwaitLog("GatherNow command received"));
  int status = -1;
  ASSERT_TRUE(guard.Stop(status));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(LockHolder(lockFile), 0);
}

// The probe runs as an unprivileged user, on a root it owns, holding a site data file
// that only root may read.
TEST_F(AgentProcessTest, WithoutAccessToASitesDataItRefusesToStart) {
  if (geteuid() != 0) {
    const char* ci = getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "this test needs root in CI";
    GTEST_SKIP() << "needs root to run the agent as another user";
  }
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  const std::string owned = Path("owned");
  const std::string site = owned + "/root/__VYRData/patches/__Local";
  std::filesystem::create_directories(site);
  for (const std::string& folder :
       {owned, owned + "/root", owned + "/root/__VYRData", owned + "/root/__VYRData/patches", site})
    ASSERT_EQ(chown(folder.c_str(), cNobody, cNobody), 0) << folder;
  ASSERT_TRUE(test_support::WriteWholeFile(site + "/SiteData", "site data"));
  ASSERT_EQ(chmod((site + "/SiteData").c_str(), 0600), 0);
  const std::string ownedTrace = owned + "/trace.log";
  const std::string ownedConfig = owned + "/VYRClient.config";
  ASSERT_TRUE(test_support::WriteWholeFile(
      ownedConfig,
      client_test::SettingsText({{"StoragePath", owned + "/root"}, {"ListenPort", std::to_string(port)}},
                                {{"_VYRClient_EMsg_Detail", "10", ""}, {"_VYRClient_EMsg_File", ownedTrace, ""}})));
  ASSERT_EQ(chown(ownedConfig.c_str(), cNobody, cNobody), 0);

  for (bool foreground : {true, false}) {
    SCOPED_TRACE(foreground ? "foreground" : "detached");
    std::vector<std::string> arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", VYRCLIENT_PATH};
    if (foreground) arguments.push_back("-NoService");
    const std::string output = Path(foreground ? "nobody-foreground" : "nobody-detached");
    SpawnedAgent agent("/usr/bin/setpriv", arguments, {"VYRClientConfigPath=" + ownedConfig}, output, output + ".err");
    const bool ended = agent.Wait(cDeadline);
    // A daemon that did start is ended by its pid, which the lock gives.
    Daemon started(LockHolder(owned + "/root/.VYRClientRunning.write"));
    ASSERT_TRUE(ended);
    EXPECT_EQ(agent.ExitStatus(), 1);
    EXPECT_EQ(agent.Errors(), "Vantir needs a minimal set of access privileges to operate. (" + site + "/SiteData)\n");
  }
  const std::string text = ReadWholeFile(ownedTrace);
  EXPECT_NE(text.find(": Vantir needs a minimal set of access privileges to operate. (" + site + "/SiteData)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Entering service loop"), std::string::npos);
  EXPECT_EQ(LockHolder(owned + "/root/.VYRClientRunning.write"), 0);
}

}  // namespace
