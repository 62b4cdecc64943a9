#include "VYRClient/Settings/OptionsManager.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Universe/Configuration/RegistryEmulation.h"
#include "Platform/Universe/URLs/URL.h"
#include "VYRClient/Settings/ClientSettingAccessors.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/ClientFixture.h"

namespace {

using client_test::ClientSetting;
using client_test::SettingsText;

// Runs `body` in a child process and returns what it returned: for what changes the
// process itself (its nice value), which the test process must keep.
std::string InChild(const std::function<std::string()>& body) {
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    std::string text = body();
    ssize_t ignored = write(out[1], text.data(), text.size());
    (void)ignored;
    _exit(0);
  }
  close(out[1]);
  std::string text;
  char chunk[256];
  for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return text;
}

std::string ClientValue(const char* name) {
  char buffer[2048];
  bool exists = false;
  if (!GetSettingValueString(name, buffer, sizeof buffer, exists)) return exists ? "(too long)" : "(absent)";
  return buffer;
}

class OptionsManagerTest : public client_test::ClientFixture {
protected:
  OptionsManager& options = OptionsManager::The();
};

TEST_F(OptionsManagerTest, EverySettingHasItsDefaultWhenAbsent) {
  OptionsManager& o = options;
  const struct {
    const char* name;
    std::function<uint32_t()> getter;
    uint32_t expected;
  } numbers[] = {
      {"RelaySelect_IntervalSeconds", [&] { return o.GetRelaySelectIntervalSeconds(); }, 21600},
      {"RelaySelect_MinRetryIntervalSeconds", [&] { return o.GetRelaySelectMinRetryIntervalSeconds(); }, 60},
      {"RelaySelect_MaxRetryIntervalSeconds", [&] { return o.GetRelaySelectMaxRetryIntervalSeconds(); }, 7200},
      {"ResistFailureIntervalSeconds", [&] { return o.GetResistFailureIntervalSeconds(); }, 600},
      {"Report_MinimumInterval", [&] { return o.MinimumReportInterval(); }, 15},
      {"Download_RetryMinutes", [&] { return o.GetDownloadRetryMinutes(); }, 1},
      {"Download_RetryLimit", [&] { return o.GetDownloadRetryLimit(); }, 6},
      {"Download_ChannelThreshold", [&] { return o.GetDownloadChannelThreshold(); }, 500000},
      {"Download_LimitBytesPerSecond", [&] { return o.GetDownloadLimitBytesPerSecond(); }, 0},
      {"Download_InactivityTimeout", [&] { return o.GetDownloadInactivityTimeout(); }, 300},
      {"QuietSeconds", [&] { return o.GetQuietSeconds(); }, 0},
      {"ComputerId", [&] { return o.ComputerId(); }, 0},
      {"RegCount", [&] { return o.GetRegistrationCount(); }, 0},
      {"ReportSequenceNumber", [&] { return o.GetReportSequenceNumber(); }, 1},
      {"LastActiveActionId", [&] { return o.GetActiveActionId(); }, 0},
      {"GatherUserPeriodStart", [&] { return o.GatherUserPeriodStart(); }, 21600},
      {"GatherUserPeriodEnd", [&] { return o.GatherUserPeriodEnd(); }, 79200},
  };
  for (const auto& row : numbers) EXPECT_EQ(row.getter(), row.expected) << row.name;

  const struct {
    const char* name;
    std::function<bool()> getter;
    bool expected;
  } flags[] = {
      {"ListenEnable", [&] { return o.ListenEnable(); }, true},
      {"RelayEnableAutomaticSelect", [&] { return o.GetRelayEnableAutomaticSelect(); }, false},
      {"RelaySelectAutomatic", [&] { return o.GetRelaySelectAutomatic(); }, false},
      {"RelayControlData", [&] { return o.GetRelayControlData(); }, true},
      {"DownloadDirectOnFail", [&] { return o.GetDownloadDirectOnFail(); }, false},
      {"DownloadMirrorBypass", [&] { return o.DownloadMirrorBypass(); }, false},
      {"QuietEnable", [&] { return o.GetQuietEnable(); }, false},
      {"GatherManualOnly", [&] { return o.GatherManualOnly(); }, false},
      {"GatherOnlyDuringUserPeriod", [&] { return o.GatherOnlyDuringUserPeriod(); }, false},
  };
  for (const auto& row : flags) EXPECT_EQ(row.getter(), row.expected) << row.name;

  EXPECT_EQ(options.PathToDownloadRelayUrl(), "vtmirror/downloads");
  EXPECT_EQ(options.PathToReportRelayCGI(), "cgi-bin/vtmarven/PostResults.exe");
  EXPECT_EQ(options.PathToRegistrationRelayCGI(), "cgi-bin/vtmarven/clientregister.exe");
  EXPECT_EQ(options.PathToGatherRelayCGI(), "cgi-bin/vtmarven/VYRGatherMirror.exe");
  EXPECT_EQ(options.GetRelayDomain(), "");
  EXPECT_EQ(options.GetQuietStartTime(), "");
  EXPECT_STREQ(options.StoragePath().FullPathName(), "/var/opt/VYRClient");
  EXPECT_STREQ(options.LibPath().FullPathName(), "/opt/VYRClient/VYRLib");
  EXPECT_EQ(options.ListenPort(), 6603);
  EXPECT_EQ(options.GetBootTime(), nullptr);
  long long shift = 0;
  EXPECT_FALSE(options.GetLastKnownClockShift(shift));
  EXPECT_EQ(options.GetActionLockController(), OptionsManager::nobody);
  EXPECT_EQ(options.GetMaxSleepAdjust(), 1000u);
}

TEST_F(OptionsManagerTest, ReadsStoredValuesAndRepairsOutOfRangeSettings) {
  WriteSettings(SettingsText({{"StoragePath", "/srv/agent"},
                              {"LibPath", ""},
                              {"ComputerId", "4294967295"},
                              {"GatherManualOnly", "7"},
                              {"BootTime", "Mon, 01 Jan 2024 00:00:00 +0000"},
                              {"LastKnownClockShift", "-3600"}},
                             {{"_VYRClient_Resource_ActionPercent", "100", ""},
                              {"_VYRClient_Resource_WorkIdle", "50", ""},
                              {"_VYRClient_Report_MinimumInterval", "3601", ""},
                              {"__PathToReportRelayCGI", std::string(1024, 'p'), ""},
                              {"_VYRClient_Resource_QuietStartTime", "12:345", ""},
                              {"_VYRClient_Relay_SelectDomain", "relays.example", ""}}));
  options.RefreshRealtimeControls();
  EXPECT_EQ(options.GetActionPercent(), 20u);
  EXPECT_EQ(ClientValue("_VYRClient_Resource_ActionPercent"), "20");  // rewritten
  EXPECT_EQ(options.GetWorkIdle(), 50u);
  EXPECT_EQ(options.MinimumReportInterval(), 15u);
  EXPECT_EQ(ClientValue("_VYRClient_Report_MinimumInterval"), "15");
  EXPECT_EQ(options.PathToReportRelayCGI(), "cgi-bin/vtmarven/PostResults.exe");  // too long: absent
  EXPECT_EQ(options.GetQuietStartTime(), "");                                     // longer than 5
  EXPECT_EQ(options.GetRelayDomain(), "relays.example");
  EXPECT_STREQ(options.StoragePath().FullPathName(), "/srv/agent");
  EXPECT_STREQ(options.LibPath().FullPathName(), "/opt/VYRClient/VYRLib");  // empty: the default
  EXPECT_EQ(options.ComputerId(), 4294967295u);
  EXPECT_TRUE(options.GatherManualOnly());
  EXPECT_STREQ(options.GetBootTime(), "Mon, 01 Jan 2024 00:00:00 +0000");
  long long shift = 0;
  ASSERT_TRUE(options.GetLastKnownClockShift(shift));
  EXPECT_EQ(shift, -3600);

  options.SetComputerId(77);
  options.SetGatherManualOnly(false);
  options.SetLastKnownClockShift(12);
  uint32_t stored = 0;
  ASSERT_TRUE(GetRegUint32(HKEY_LOCAL_MACHINE, OptionsManager::cGlobalOptionsKeyPath, "ComputerId", &stored));
  EXPECT_EQ(stored, 77u);
  EXPECT_FALSE(options.GatherManualOnly());
  ASSERT_TRUE(options.GetLastKnownClockShift(shift));
  EXPECT_EQ(shift, 12);
}

// The nice value is the process's, so each priority is tried in a child of its own.
TEST_F(OptionsManagerTest, ActionBudgetsFollowThePriority) {
  const struct {
    int priority;
    const char* expected;  // work/sleep nice
  } rows[] = {
      {OptionsManager::idle, "2/96 5"},
      {OptionsManager::lowest, "4/6 10"},
      {OptionsManager::normal, "4/0 0"},
  };
  for (const auto& row : rows) {
    // Lowering the nice value from 10 back to 0 needs root.
    if (row.priority == OptionsManager::normal && geteuid() != 0) continue;
    std::string got = InChild([&] {
      OptionsManager& child = OptionsManager::The();
      child.SetPriority(OptionsManager::lowest);  // a state other than the one wanted
      child.SetPriority(row.priority);
      errno = 0;
      int nice = getpriority(PRIO_PROCESS, 0);
      return std::to_string(child.GetActionWork()) + "/" + std::to_string(child.GetActionSleep()) + " " +
             std::to_string(nice);
    });
    EXPECT_EQ(got, row.expected) << "priority " << row.priority;
  }
}

TEST_F(OptionsManagerTest, ListenPortIgnoresZeroAndPortsFrom65535AndIsKeptOnceRead) {
  const struct {
    const char* stored;
    unsigned short expected;
  } rows[] = {{"65535", 6603}, {"70000", 6603}, {"0", 6603}, {"6603", 6603}, {"52311", 52311}};
  for (const auto& row : rows) {
    OptionsManager::ResetForTests();
    WriteSettings(SettingsText({{"ListenPort", row.stored}}));
    EXPECT_EQ(options.ListenPort(), row.expected) << row.stored;
  }
  // 52311 is cached: a later change is not read; while 6603, every call reads.
  WriteSettings(SettingsText({{"ListenPort", "52312"}}));
  EXPECT_EQ(options.ListenPort(), 52311);
  OptionsManager::ResetForTests();
  WriteSettings(SettingsText({{"ListenPort", "0"}}));
  EXPECT_EQ(options.ListenPort(), 6603);
  WriteSettings(SettingsText({{"ListenPort", "40000"}}));
  EXPECT_EQ(options.ListenPort(), 40000);
  options.SetListenPort(41000);
  EXPECT_EQ(options.ListenPort(), 41000);
  uint32_t stored = 0;
  ASSERT_TRUE(GetRegUint32(HKEY_LOCAL_MACHINE, OptionsManager::cGlobalOptionsKeyPath, "ListenPort", &stored));
  EXPECT_EQ(stored, 41000u);
}

TEST_F(OptionsManagerTest, ActionMastheadComesFromTheEnvironment) {
  unsetenv(OptionsManager::cActionMastheadVariable);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(options.ActionMasthead().IsEmpty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "VYRClientActionMastheadPath must be set\n");

  const std::string configured = scratch / "action.slm";
  const std::string replacement = scratch / "new.slm";
  ASSERT_TRUE(test_support::WriteWholeFile(configured, "old"));
  ASSERT_TRUE(test_support::WriteWholeFile(replacement, "new masthead"));
  setenv(OptionsManager::cActionMastheadVariable, configured.c_str(), 1);
  EXPECT_STREQ(options.ActionMasthead().FullPathName(), configured.c_str());
  EXPECT_TRUE(options.SetActionMasthead(FileLocation(replacement.c_str())));
  EXPECT_EQ(test_support::ReadWholeFile(configured), "new masthead");
  unsetenv(OptionsManager::cActionMastheadVariable);
  testing::internal::CaptureStderr();
  EXPECT_STREQ(options.ActionMasthead().FullPathName(), replacement.c_str());  // as it was
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "VYRClientActionMastheadPath must be set\n");
  setenv(OptionsManager::cActionMastheadVariable, configured.c_str(), 1);
  EXPECT_FALSE(options.SetActionMasthead(FileLocation((scratch / "missing.slm").c_str())));
  EXPECT_EQ(test_support::ReadWholeFile(configured), "new masthead");
  unsetenv(OptionsManager::cActionMastheadVariable);
}

TEST_F(OptionsManagerTest, ActionLockControllerAndOmittedSites) {
  const struct {
    const char* name;
    OptionsManager::ActionLockController expected;
    const char* stored;
  } rows[] = {{"CONSOLE", OptionsManager::console, "console"},
              {"Client", OptionsManager::client, "client"},
              {"nobody", OptionsManager::nobody, "nobody"},
              {"somebody", OptionsManager::nobody, "nobody"},
              {nullptr, OptionsManager::nobody, "nobody"}};
  for (const auto& row : rows) {
    options.SetActionLockController(row.name);
    EXPECT_EQ(options.GetActionLockController(), row.expected) << (row.name ? row.name : "null");
    char* stored = nullptr;
    ASSERT_TRUE(
        GetRegString(HKEY_LOCAL_MACHINE, OptionsManager::cGlobalOptionsKeyPath, "ActionLockController", &stored));
    EXPECT_STREQ(stored, row.stored);
  }
  options.SetActionLockOmitSite("Alpha");
  options.SetActionLockOmitSite("Alpha");
  EXPECT_TRUE(options.GetActionLockOmitSite("Alpha"));
  EXPECT_FALSE(options.GetActionLockOmitSite("alpha"));
  options.ResetActionLockOmit();
  EXPECT_FALSE(options.GetActionLockOmitSite("Alpha"));
}

TEST_F(OptionsManagerTest, InitialActionLockIsStoredOnlyWhenNoneIs) {
  const Instant now(1735689600LL * 1000000);  // 2025-01-01 00:00:00 UTC
  options.SetActionLockInitialMastheadValue("3600");
  options.SetActionLockInitial(now);
  // The expected texts from Python's RFC 822 formatter.
  const std::string dates = peer_process::RunPython(
      "import email.utils\n"
      "print(email.utils.formatdate(1735689600 + 3600, usegmt=False).replace('-0000', '+0000'))\n"
      "print(email.utils.formatdate(0, usegmt=False).replace('-0000', '+0000'))\n");
  const std::vector<std::string> lines = peer_process::SplitLines(dates);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(ClientValue("__LockState"), lines[0]);
  char date[64];
  bool exists = false;
  ASSERT_TRUE(GetSettingDateString("__LockState", date, sizeof date, exists));
  EXPECT_EQ(std::string(date), lines[1]);
  Instant expiry;
  ASSERT_TRUE(options.GetActionLockExpireDate(expiry));
  EXPECT_EQ(expiry, now + TimeInterval::Hour());

  options.SetActionLockInitialMastheadValue("on");
  options.SetActionLockInitial(now);
  EXPECT_EQ(ClientValue("__LockState"), lines[0]);  // a stored state is never overwritten
}

TEST_F(OptionsManagerTest, ReadsTheStoredLockState) {
  const struct {
    const char* value;
    bool read;
    Instant expected;
  } rows[] = {
      {"TRUE", true, OptionsManager::LockNoEnd()},
      {"False", true, OptionsManager::LockUnlocked()},
      {"Wed, 01 Jan 2025 01:00:00 +0000", true, Instant(1735693200LL * 1000000)},
      {"soon", false, Instant()},
      {"", false, Instant()},
  };
  for (const auto& row : rows) {
    WriteSettings(SettingsText({}, {{"__LockState", row.value, ""}}));
    Instant expiry(42);
    EXPECT_EQ(options.GetActionLockExpireDate(expiry), row.read) << row.value;
    if (row.read) {
      EXPECT_EQ(expiry, row.expected) << row.value;
    }
  }
  // And the reserved instants are written as their words.
  EXPECT_TRUE(options.SetActionLockExpireDate(OptionsManager::LockUnlocked(), Instant(0)));
  EXPECT_EQ(ClientValue("__LockState"), "false");
  OptionsManager::ResetForTests();
  WriteSettings("");
  options.SetActionLockInitialMastheadValue("");
  options.SetActionLockInitial(Instant(0));
  EXPECT_EQ(ClientValue("__LockState"), "false");
}

// The action site S://H:P, a relay R; expected URLs written out as the rules give them.
TEST_F(OptionsManagerTest, BuildsRegistrationAndDownloadRelayUrlsForEachConfiguration) {
  WriteSettings(SettingsText({}, {{"__RelaySelect_Automatic", "1", "Thu, 01 Jan 2026 00:00:00 +0000"}}));
  const std::string site = "http://server.example:52311/cgi-bin/vtmarven/actionsite.fxf";
  options.SetActionSiteInfo(URL(ConstData(site.c_str())));

  struct Row {
    const char* name;
    std::function<void()> configure;
    const char* registration;
    const char* localDownloads;
    const char* primary;
    const char* controlServer1;
  };
  const Row rows[] = {
      {"relay", [&] { options.SetConfiguration(false, Stringy("relay.example:8080")); },
       "http://relay.example:8080/cgi-bin/vtmarven/clientregister.exe", "http://relay.example:8080/vtmirror/downloads",
       "http://relay.example:8080/vtmirror/downloads/", "(absent)"},
      {"relay via local", [&] { options.SetConfiguration(true, Stringy("relay.example:8080")); },
       "http://127.0.0.1:52311/cgi-bin/vtmarven/clientregister.exe", "http://127.0.0.1:52311/vtmirror/downloads",
       "http://relay.example:8080/vtmirror/downloads/", "http://relay.example:8080"},
      {"main", [&] { options.SetConfigurationMain(false); },
       "http://server.example:52311/cgi-bin/vtmarven/clientregister.exe",
       "http://server.example:52311/vtmirror/downloads", "http://server.example:52311/vtmirror/downloads/",
       "http://relay.example:8080"},  // left as the last registration via local set it
      {"downloads only", [&] { options.SetConfigurationDownloadsOnly(); },
       "http://server.example:52311/cgi-bin/vtmarven/clientregister.exe", "",
       "http://server.example:52311/vtmirror/downloads/", "http://relay.example:8080"},
      {"root", [&] { options.SetConfigurationRoot(); }, "http://127.0.0.1:52311/cgi-bin/vtmarven/clientregister.exe",
       "http://127.0.0.1:52311/vtmirror/downloads", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.configure();
    Stringy url;
    options.GetRegistrationUrl(url);
    EXPECT_EQ(url, row.registration);
    options.BuildLocalDownloadRelayUrl(url);
    EXPECT_EQ(url, row.localDownloads);
    EXPECT_EQ(options.PrimaryDownloadRelayUrl(), row.primary);
    EXPECT_EQ(options.SecondaryDownloadRelayUrl(), "");
    EXPECT_EQ(ClientValue("__Relay_Control_Server1"), row.controlServer1);
  }
  // The relay servers take the automatic selection's effective date.
  char date[64];
  bool exists = false;
  ASSERT_TRUE(GetSettingDateString("__RelayServer1", date, sizeof date, exists));
  EXPECT_STREQ(date, "Thu, 01 Jan 2026 00:00:00 +0000");

  // Without a port in the URL, the local address has none either; credentials in the
  // URL go into no URL built from it.
  OptionsManager::ResetForTests();
  options.SetActionSiteInfo(URL(ConstData("https://user:secret@server.example/site")));
  options.SetConfigurationRoot();
  Stringy url;
  options.GetRegistrationUrl(url);
  EXPECT_EQ(url, "https://127.0.0.1/cgi-bin/vtmarven/clientregister.exe");
  options.SetConfigurationMain(false);
  options.GetRegistrationUrl(url);
  EXPECT_EQ(url, "https://server.example/cgi-bin/vtmarven/clientregister.exe");
}

TEST_F(OptionsManagerTest, ReportGatherAndUploadUrlsFollowTheControlServer) {
  options.SetActionSiteInfo(URL(ConstData("http://server.example:52311/actionsite")));
  options.SetReportUrl(Stringy("http://server.example:52311/cgi-bin/vtmarven/PostResults.exe?masthead"));
  options.SetMirrorGatherUrl(Stringy("http://mirror.example/gather"));
  const ConstData site("http://content.example/site");
  Stringy url;

  options.BuildReportUrl(url);
  EXPECT_EQ(url, "http://server.example:52311/cgi-bin/vtmarven/PostResults.exe?masthead");
  options.BuildGatherUrl(false, site, url);
  EXPECT_EQ(url, "http://mirror.example/gather?url=http://content.example/site");
  options.BuildGatherUrl(true, site, url);
  EXPECT_EQ(url, "http://content.example/site");
  options.BuildUploadParentRelay(url);
  EXPECT_EQ(url, "http://server.example:52311");

  for (const char* server : {"relay.example:52311", "relay.example:52311/"}) {
    SCOPED_TRACE(server);
    options.SetRelayControlServer(server);
    EXPECT_EQ(options.RelayControlServer(), "relay.example:52311/");
    options.BuildReportUrl(url);
    EXPECT_EQ(url, "http://relay.example:52311/cgi-bin/vtmarven/PostResults.exe");
    options.BuildGatherUrl(true, site, url);
    EXPECT_EQ(url, "http://relay.example:52311/cgi-bin/vtmarven/VYRGatherMirror.exe?url=http://content.example/site");
    options.BuildUploadParentRelay(url);
    EXPECT_EQ(url, "http://relay.example:52311");
  }
  options.SetRelayControlServer("");
  EXPECT_EQ(options.RelayControlServer(), "");
}

TEST_F(OptionsManagerTest, AnOverlongRelayServerIsErasedWhenRead) {
  WriteSettings(
      SettingsText({}, {{"__RelayServer1", std::string(1024, 'r'), ""}, {"__RelayServer2", "http://b/", ""}}));
  EXPECT_EQ(options.PrimaryDownloadRelayUrl(), "");
  EXPECT_EQ(ClientValue("__RelayServer1"), "");
  EXPECT_EQ(options.SecondaryDownloadRelayUrl(), "http://b/");
  options.SetPrimaryDownloadRelayUrl(Stringy("http://a/"));
  EXPECT_EQ(options.PrimaryDownloadRelayUrl(), "http://a/");
}

}  // namespace
