#include "VYRClient/ServiceLoop/ClientMain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Site/Site.h"
#include "VYRClient/Process/AgentProcess.h"
#include "VYRClient/Process/MemoryFullError.h"
#include "VYRClient/Process/SingleInstance.h"
#include "VYRClient/Process/SystemRequirements.h"
#include "VYRClient/ServiceLoop/VantirContext.h"
#include "tests/TestSupport/ContentStoreReset.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/StandInEngine.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/ClientFixture.h"

namespace {

using peer_process::RunPython;
using peer_process::ShellQuote;
using peer_process::SplitLines;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

constexpr uid_t cNobody = 65534;
const std::string cLockPeer = std::string(VYR_SOURCE_DIR) + "/tests/Platform/Universe/Files/lock_peer.py";

std::string TryLockPeer(const std::string& path) {
  return peer_process::RunCapture(std::string(VYR_PYTHON) + " " + ShellQuote(cLockPeer) + " try " + ShellQuote(path));
}

// Runs check in a child process, as the unprivileged user when the tests run as root,
// and returns what it returned (-1 when it did not exit normally).
int AsUnprivilegedChild(const std::function<int()>& check) {
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(cNobody) != 0 || setuid(cNobody) != 0)) _exit(120);
    _exit(check());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ClientMainTest : public client_test::ClientFixture {
protected:
  std::string TodaysLogText() const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(storage + "/__VYRData/__Global/Logs"))
      text += ReadWholeFile(entry.path().string());
    return text;
  }
};

TEST_F(ClientMainTest, TheActionSliceSleepScalesWithTheWorkItTook) {
  const struct {
    uint64_t elapsed;
    uint32_t work, sleep, expected;
  } rows[] = {
      {0, 2, 96, 48},
      {9, 2, 96, 480},
      {30, 2, 96, 1000},  // idle defaults; 1488 is clamped
      {0, 4, 6, 1},
      {99, 4, 6, 150},
      {0, 4, 0, 1},  // lowest; normal, whose sleep is 0
      {5000, 1, 3600000, 1000},
  };
  for (const auto& row : rows)
    EXPECT_EQ(ActionSliceSleep(row.elapsed, row.work, row.sleep, 1000), row.expected)
        << row.elapsed << " " << row.work << " " << row.sleep;
}

TEST_F(ClientMainTest, ReadsQuietStartTimes) {
  const struct {
    const char* text;
    bool read;
    uint32_t hour, minute;
  } rows[] = {
      {"23:30", true, 23, 30}, {"7:5", true, 7, 5},    {"0:00", true, 0, 0},   {"23:59:10", true, 23, 59},
      {"25:00", false, 0, 0},  {"24:00", false, 0, 0}, {"12:60", false, 0, 0}, {"12", false, 0, 0},
      {"ab:10", false, 0, 0},  {"12:", false, 0, 0},   {":30", false, 0, 0},   {"", false, 0, 0},
      {"1 :30", false, 0, 0},  {"12:3a", false, 0, 0}, {"123:4", false, 0, 0},
  };
  for (const auto& row : rows) {
    uint32_t hour = 99, minute = 99;
    EXPECT_EQ(ParseQuietStartTime(row.text, hour, minute), row.read) << row.text;
    if (row.read) {
      EXPECT_EQ(hour, row.hour) << row.text;
      EXPECT_EQ(minute, row.minute) << row.text;
    }
  }
}

// The window is always the one of the day `now` falls on, in local time.
TEST_F(ClientMainTest, FindsTheQuietWindowOfTheCurrentDay) {
  // Python's calendar gives the instants (UTC); local time is UTC+01:00 here: now at
  // 23:45, the start at 23:30, the end at 01:30, now at 00:30, the next day's start.
  const std::vector<std::string> seconds =
      SplitLines(RunPython("import calendar\n"
                           "for t in ((2026, 12, 5, 22, 45, 0), (2026, 12, 5, 22, 30, 0), (2026, 12, 6, 0, 30, 0),\n"
                           "          (2026, 12, 5, 23, 30, 0), (2026, 12, 6, 22, 30, 0)):\n"
                           "    print(calendar.timegm(t + (0, 0, 0)))\n"));
  ASSERT_EQ(seconds.size(), 5u);
  auto at = [&](size_t i) { return Instant(std::stoll(seconds[i]) * 1000000); };
  const TimeZone zone(3600);
  Instant start, end;
  // 23:45 local: in the window from 23:30 to 01:30.
  ASSERT_TRUE(FindQuietWindow("23:30", 7200, at(0), zone, start, end));
  EXPECT_EQ(start, at(1));
  EXPECT_EQ(end, at(2));
  // Started at 00:30 local: that day's window begins at 23:30, after now.
  ASSERT_TRUE(FindQuietWindow("23:30", 7200, at(3), zone, start, end));
  EXPECT_EQ(start, at(4));
  EXPECT_LT(at(3), start);

  for (uint32_t length : {0u, 72001u}) EXPECT_FALSE(FindQuietWindow("23:30", length, at(0), zone, start, end));
  EXPECT_TRUE(FindQuietWindow("23:30", 72000, at(0), zone, start, end));
  for (const char* text : {"25:00", "ab:10", "12", ""})
    EXPECT_FALSE(FindQuietWindow(text, 7200, at(0), zone, start, end));
}

// Every command writes its entry; with no site, those that gather find nothing to
// gather, and only Register and ResendReport ask for a registration. The commands
// evaluate with the stand-in engine, on an empty content store that goes again after.
TEST_F(ClientMainTest, EachCommandIsLoggedAndRegisterAndResendAskForARegistration) {
  ASSERT_NE(test_support::StandInEngine(), nullptr);
  // The store's reset puts the storage layout back too: the root is set again after it.
  struct EmptyContentStore {
    explicit EmptyContentStore(const std::string& root) {
      test_support::ResetContentStore();
      StoragePath::SetStorageLocation(FileLocation(root.c_str()));
      AdviceListReceiver::context = &VantirContext::The();
    }
    ~EmptyContentStore() { test_support::ResetContentStore(); }
  } store(storage);
  WriteSettingsWithTrace({}, {{"_VYRClient_Comm_ListenEnable", "0", ""}});
  // Each command's name and the entry its row writes after its own without a site.
  const struct {
    const char* name;
    const char* then;
  } rows[] = {
      {"Gather", nullptr},
      {"GatherAction", "GatherAction: Version up to date, gathering skipped"},
      {"Refresh", nullptr},
      {"ForceRefresh", "ForceRefresh: Version up to date, gather skipped"},
      {"QuickForceRefresh", "QuickForceRefresh: Version up to date, skipping gather"},
      {"GatherNow", nullptr},
      {"Register", nullptr},
      {"DownloadPing", nullptr},
      {"GatherHash", "GatherHash: no matching site"},
      {"ForceRefreshHash", "ForceRefreshHash: No matching site found"},
      {"QuickForceRefreshHash", "ForceRefreshHash: No matching site found"},
      {"ResendReport", nullptr},
  };
  ControlManager& control = ControlManager::The();
  control.InitIPAddressList();
  std::vector<std::string> expected;
  for (uint32_t type = 0; type <= 13; ++type) {
    SCOPED_TRACE(type);
    control.Registered();
    ASSERT_FALSE(control.NeedToRegister());
    ServiceLoopState loop;
    DispatchCommand(ControlCommand{type, 1, 2}, loop);
    EXPECT_EQ(control.NeedToRegister(), type == 7 || type == 12);
    EXPECT_EQ(loop.resend, type == 12);
    if (type < 1 || type > 12) continue;
    expected.push_back(std::string("   ") + rows[type - 1].name + " command received");
    if (rows[type - 1].then) expected.push_back(std::string("   ") + rows[type - 1].then);
  }
  std::vector<std::string> entries;
  for (const std::string& line : SplitLines(TodaysLogText()))
    if (line.rfind("   ", 0) == 0) entries.push_back(line.substr(0, line.size() - 1));  // without the CR
  EXPECT_EQ(entries, expected);
}

// The root has no engine: start-up stops there, after taking the lock.
TEST_F(ClientMainTest, StartUpTakesTheSingleInstanceLockAndShutDownReleasesIt) {
  WriteSettingsWithTrace({});
  const std::string lockFile = storage + "/.VYRClientRunning.write";
  ASSERT_FALSE(Initialize());
  EXPECT_NE(ReadWholeFile(trace).find(": A Vantir component (Engine.dll) is missing. (" +
                                      std::string(StoragePath::GetEngineLocation().FullPathName()) + ")\n"),
            std::string::npos);
  EXPECT_EQ(TryLockPeer(lockFile), "busy\n");
  EXPECT_TRUE(IsOnlyInstance());  // held by this process already
  // What a site cannot remove now reaches the debug trace.
  ASSERT_NE(Site::problemTrace, nullptr);
  Site::problemTrace("a site problem");
  Site::problemTrace = nullptr;
  Uninitialize();
  EXPECT_EQ(TryLockPeer(lockFile), "taken\n");
  const std::string text = ReadWholeFile(trace);
  EXPECT_NE(text.find(": DebugMessage (Releasing Single Instance lock.)\n"), std::string::npos);
  EXPECT_NE(text.find(": DebugMessage (Uninitialize() complete)\n"), std::string::npos);
  EXPECT_NE(text.find(": DebugMessage (a site problem)\n"), std::string::npos);
  Uninitialize();  // safe when nothing is held
}

// A child process of the test holds the lock file with a plain fcntl lock until told.
class LockHolderChild {
public:
  explicit LockHolderChild(const std::string& path) {
    int ready[2], done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) return;
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(done[1]);
      int fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
      if (write(ready[1], "1", 1) != 1) _exit(1);
      char byte;
      while (read(done[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    release = done[1];
    char byte = 0;
    locked = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~LockHolderChild() {
    if (release >= 0) close(release);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  bool locked = false;

private:
  pid_t pid = -1;
  int release = -1;
};

TEST_F(ClientMainTest, AnotherHolderOfTheLockStopsTheStartUp) {
  {
    LockHolderChild holder(storage + "/.VYRClientRunning.write");
    ASSERT_TRUE(holder.locked);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Initialize());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "VYRClient is already running. (" + storage + "/.VYRClientRunning.write)\n");
  }
  // A root that does not exist cannot hold the lock file.
  StoragePath::SetStorageLocation(FileLocation((scratch / "missing").c_str()));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(IsOnlyInstance());
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      errors.find("Unable to acquire VYRClientRunning lock. (" + (scratch / "missing") + "/.VYRClientRunning.write)\n"),
      std::string::npos)
      << errors;
}

TEST_F(ClientMainTest, TheProbeCreatesTheDataFolderAndFindsUnreadableSiteData) {
  ASSERT_EQ(chmod(scratch.Root().c_str(), 0777), 0);
  ASSERT_EQ(chmod(storage.c_str(), 0777), 0);
  // Run as the user the probe checks for; its files are made by that user too.
  const std::string site = storage + "/__VYRData/patches/__Local";
  int status = AsUnprivilegedChild([&] {
    if (!ProbeDataPermissions()) return 1;
    struct stat st;
    if (stat((storage + "/__VYRData").c_str(), &st) != 0) return 2;
    if (!ProbeFileAccess(FileLocation(), AdviceFileTypes::Site())) return 3;
    const std::string fresh = storage + "/fresh";
    if (!ProbeFileAccess(FileLocation(fresh.c_str()), AdviceFileTypes::Site()) || stat(fresh.c_str(), &st) == 0)
      return 4;  // passes, and removes what it made
    std::filesystem::create_directories(site);
    if (!WriteWholeFile(site + "/SiteData", "data")) return 5;
    if (!ProbeDataPermissions()) return 6;
    // A folder with the reserved prefix names no site.
    std::filesystem::create_directories(storage + "/__VYRData/__Other/__Local");
    if (!WriteWholeFile(storage + "/__VYRData/__Other/__Local/SiteData", "x") ||
        chmod((storage + "/__VYRData/__Other/__Local/SiteData").c_str(), 0) != 0)
      return 7;
    if (!ProbeDataPermissions()) return 8;
    if (chmod((site + "/SiteData").c_str(), 0) != 0) return 9;
    if (ProbeDataPermissions()) return 10;
    testing::internal::CaptureStderr();
    bool passed = HasMinimumSystemRequirements();
    std::string errors = testing::internal::GetCapturedStderr();
    if (passed || errors != "Vantir needs a minimal set of access privileges to operate. (" + site + "/SiteData)\n")
      return 11;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(ClientMainTest, FindsTheExecutablesPathBeforeTheFolderChanges) {
  namespace fs = std::filesystem;
  fs::create_directories(scratch / "real");
  ASSERT_TRUE(WriteWholeFile(scratch / "real/prog", "#!/bin/sh\n"));
  fs::create_symlink(scratch / "real", scratch / "link");
  const fs::path canonical = fs::canonical(scratch / "real/prog");
  const fs::path previous = fs::current_path();
  fs::current_path(scratch.Root());
  EXPECT_EQ(FindExecutableLocation("link/prog").FullPathName(), canonical.string());
  EXPECT_EQ(FindExecutableLocation("./link/../real/prog").FullPathName(), canonical.string());
  EXPECT_EQ(FindExecutableLocation("missing/prog").FullPathName(), fs::current_path().string() + "/missing/prog");
  fs::current_path(previous);
  EXPECT_EQ(FindExecutableLocation((scratch / "link/prog").c_str()).FullPathName(), canonical.string());
  EXPECT_STREQ(FindExecutableLocation("/no/such/prog").FullPathName(), "/no/such/prog");
}

TEST_F(ClientMainTest, NoServiceIsAnyArgumentInAnyCase) {
  const struct {
    std::vector<std::string> arguments;
    bool expected;
  } rows[] = {
      {{"VYRClient"}, false},
      {{"VYRClient", "-NoService"}, true},
      {{"VYRClient", "x", "-NOSERVICE"}, true},
      {{"-noservice"}, true},  // the program name counts
      {{"VYRClient", "--noservice"}, false},
      {{"VYRClient", "noservice"}, false},
      {{"VYRClient", "-noservice "}, false},
  };
  for (const auto& row : rows) {
    std::vector<std::string> copies = row.arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    EXPECT_EQ(IsNoService(static_cast<int>(copies.size()), argv.data()), row.expected) << row.arguments.back();
  }
}

TEST_F(ClientMainTest, RunningOutOfMemoryThrowsMemoryFullError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports an impossible allocation itself";
#else
  SetNewHandler();
  volatile size_t huge = SIZE_MAX / 4;
  try {
    // Called directly: a new-expression whose memory goes unused may be left out.
    void* p = ::operator new(huge);
    ::operator delete(p);
    ADD_FAILURE() << "the allocation succeeded";
  } catch (const MemoryFullError& error) {
    EXPECT_EQ(error.size, 0u);
    const std::bad_alloc& base = error;
    (void)base;
  }
  std::set_new_handler(nullptr);
#endif
}

}  // namespace
