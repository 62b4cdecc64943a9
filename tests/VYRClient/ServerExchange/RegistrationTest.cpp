// Registration against a Python registration peer on 127.0.0.1
// (tests/VYRClient/ServerExchange/registration_server.py): the replies it accepts and refuses, the
// request lines it sends, the clock shift it keeps, the server versions it compares, the
// clock it sets only when asked, and the retry loop with its old-id fallback.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "Platform/System/SystemClock.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/URLs/URL.h"
#include "VYRClient/Actions/ActionShellCommand.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/ServerExchange/RegistrationManager.h"
#include "VYRClient/ServerExchange/RelaySelect.h"
#include "VYRClient/ServerExchange/ReportManager.h"
#include "tests/TestSupport/ClientLog.h"
#include "tests/TestSupport/ScriptedServer.h"
#include "tests/VYRClient/Actions/ActionScriptHarness.h"
#include "tests/VYRClient/ClientFixture.h"

namespace {

using client_test::ClientSetting;
using client_test::Pairs;
using test_support::ReadWholeFile;

const char* const cPath = "/cgi-bin/vtmarven/clientregister.exe";

// The registration peer: registration_server.py.
class RegistrationServer : public test_support::ScriptedServer {
public:
  RegistrationServer() : ScriptedServer("tests/VYRClient/ServerExchange/registration_server.py") {}
  Stringy URL() const { return Stringy(("http://" + Authority() + cPath).c_str()); }
};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::vector<int> sleeps;

class RegistrationTest : public client_test::ClientFixture {
protected:
  void SetUp() override {
    ClientFixture::SetUp();
    Restart();
    sleeps.clear();
    setenv(cClockRecordPathVariable, clock.c_str(), 1);
    Settings({});
  }
  // Every agent object afresh, as at a start of the agent over the same settings file.
  void Restart() {
    client_test::ResetAgentState();
    RegistrationManager::ResetForTests();
    ReportManager::ResetForTests();
    StoragePath::SetStorageLocation(FileLocation(storage.c_str()));
  }
  void TearDown() override {
    RegistrationManager::ResetForTests();
    ReportManager::ResetForTests();
    unsetenv(cClockRecordPathVariable);
    ClientFixture::TearDown();
  }

  // Agent values, with the command listener off and the trace on.
  void Settings(const Pairs& global) {
    WriteSettingsWithTrace(global, {ClientSetting{"_VYRClient_Comm_ListenEnable", "0", ""}});
  }
  bool Register() { return RegistrationManager::The().RegisterOnce(server.URL()); }
  std::string Log() const { return test_support::ClientLogText(); }
  std::string Trace() const { return ReadWholeFile(trace); }
  std::string RequestLine(const std::string& type, unsigned id, unsigned sequence) const {
    return "GET " + std::string(cPath) + "?RequestType=" + type + "&ClientVersion=4.1.4.7&Body=" + std::to_string(id) +
           "&SequenceNumber=" + std::to_string(sequence) + " HTTP/1.0";
  }

  RegistrationServer server;
  const std::string clock = scratch / "clock";
};

TEST_F(RegistrationTest, GoodRepliesStoreTheIdPortAndServerSequence) {
  struct Case {
    const char* reply;
    const char* storedSequence;
    uint32_t id;
    uint16_t port;
    uint32_t sequence;
    int refreshes;
  } cases[] = {
      {"1234,0,6603", "7", 1234, 6603, 7, 0},       {"77,5,6604", "3", 77, 6604, 3, 0},
      {"1234,0,6603,1,9", "5", 1234, 6603, 10, 1},  {"1234,0,6603,1,9", "10", 1234, 6603, 10, 0},
      {"1234,0,6603,1,9", "12", 1234, 6603, 12, 1}, {"1234,0,6603,2,9", "5", 1234, 6603, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply + std::string(" with sequence ") + c.storedSequence);
    Restart();
    Settings({{"ReportSequenceNumber", c.storedSequence}});
    server.Control(std::string("{\"computerid\": \"") + c.reply + "\"}");

    ASSERT_TRUE(Register());
    EXPECT_EQ(OptionsManager::The().RelayControlServer().GetText(), server.Authority() + "/");
    OptionsManager::ResetForTests();  // the port is read back from the settings
    EXPECT_EQ(OptionsManager::The().ComputerId(), c.id);
    EXPECT_EQ(OptionsManager::The().ListenPort(), c.port);
    EXPECT_EQ(OptionsManager::The().GetReportSequenceNumber(), c.sequence);
    EXPECT_EQ(ReportManager::The().RefreshPending(), c.refreshes == 1);
    EXPECT_FALSE(ControlManager::The().IsUnregistered());
  }
}

TEST_F(RegistrationTest, BadRepliesRegisterNothing) {
  const char* replies[] = {"0,0,6603",
                           "1234,0,0",
                           "1234,0,65535",
                           "1234,0",
                           "4294967296,0,6603",
                           "-1,0,6603",
                           "1234,-1,6603",
                           "1234,0,6603,1,-1",
                           "1234,0,6603,1,4294967296",
                           "1234,0,6603,99999999999"};
  size_t refused = 0;
  for (const char* reply : replies) {
    SCOPED_TRACE(reply);
    WriteSettings("");
    Restart();
    Settings({{"ReportSequenceNumber", "5"}});
    server.Control(std::string("{\"computerid\": \"") + reply + "\"}");
    EXPECT_FALSE(Register());
    EXPECT_EQ(Count(Log(), "RegisterOnce: Bad response format"), ++refused);
    EXPECT_EQ(OptionsManager::The().ComputerId(), 0u);
    EXPECT_EQ(OptionsManager::The().GetReportSequenceNumber(), 5u);
    EXPECT_FALSE(OptionsManager::The().GetRegisteredBefore());
  }
  // No reply header at all is no better.
  server.Control("{\"computerid\": null}");
  EXPECT_FALSE(Register());
}

TEST_F(RegistrationTest, RequestLinesCountRegistrationsAndCarryTheId) {
  ASSERT_TRUE(Register());
  // A new id with no action site yet starts a client reset and the count over at 1.
  EXPECT_TRUE(ControlManager::The().GetClientResetPending());
  EXPECT_NE(Log().find("Computer id changed, starting client reset"), std::string::npos);
  ControlManager::The().SetClientResetPending(false);
  ASSERT_TRUE(Register());
  EXPECT_FALSE(ControlManager::The().GetClientResetPending());

  const std::vector<std::string> lines = server.Requests();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], RequestLine("RegisterMe", 0, 0));
  EXPECT_EQ(lines[1], RequestLine("RegisterMe", 1234, 1));
  EXPECT_NE(server.RequestHead(1).find("\r\nUser-Agent: (Vantir VYRClient 4.1.4.7)\r\n"), std::string::npos);
  std::string url = server.URL().GetText();
  EXPECT_NE(Log().find("RegisterOnce: Attempting to register with '" + url + "?RequestType=RegisterMe"),
            std::string::npos);
  EXPECT_EQ(OptionsManager::The().GetRegistrationCount(), 2u);
}

TEST_F(RegistrationTest, RefusedSequenceAsksToInvalidateTheIdNextTime) {
  Settings({{"ComputerId", "1234"}, {"RegCount", "4"}});
  server.Control("{\"status\": \"Invalid Sequence Number\"}");
  EXPECT_FALSE(Register());
  EXPECT_NE(Log().find("RegisterOnce: Server requests invalidation of my computer id."), std::string::npos);
  server.Control("{}");
  EXPECT_TRUE(Register());
  EXPECT_TRUE(Register());

  const std::vector<std::string> lines = server.Requests();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], RequestLine("RegisterMe", 1234, 4));
  EXPECT_EQ(lines[1], RequestLine("InvalidateAndReRegisterMe", 1234, 5));
  EXPECT_EQ(lines[2], RequestLine("RegisterMe", 1234, 6));
}

TEST_F(RegistrationTest, RefusalOfAFirstRegistrationStillSendsRegisterMe) {
  server.Control("{\"status\": \"invalid sequence NUMBER\"}");
  EXPECT_FALSE(Register());
  EXPECT_FALSE(Register());
  const std::vector<std::string> lines = server.Requests();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], RequestLine("RegisterMe", 0, 1));
}

TEST_F(RegistrationTest, StoredShiftPutsTheServerAnHourBehindAndStaysWhole) {
  Settings({{"LastKnownClockShift", "3600"}});
  const long long before = static_cast<long long>(std::time(nullptr));
  const long long apparent = RegistrationManager::The().GetApparentServerDate().Microseconds() / 1000000;
  const long long after = static_cast<long long>(std::time(nullptr));
  EXPECT_GE(apparent, before - 3600 - 1);
  EXPECT_LE(apparent, after - 3600);
  for (int i = 0; i < 3; ++i) {
    SaveLastKnownClockShift(RegistrationManager::The().GetApparentServerDate());
    long long shift = 0;
    ASSERT_TRUE(OptionsManager::The().GetLastKnownClockShift(shift));
    EXPECT_EQ(shift, 3600);
  }
}

// The local clock now, to the microsecond.
Instant MicrosecondNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return Instant(static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
}

TEST_F(RegistrationTest, TheStoredShiftIsTheWholeSecondsCutTowardZero) {
  const struct {
    int64_t localMinusServer;  // microseconds
    long long shift;           // seconds
  } cases[] = {
      {700000, 0}, {300000, 0}, {-700000, 0}, {3600700000LL, 3600}, {-7200700000LL, -7200}, {59400000, 59},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.localMinusServer);
    SaveLastKnownClockShift(MicrosecondNow() - TimeInterval::Microsecond() * c.localMinusServer);
    long long shift = 0;
    ASSERT_TRUE(OptionsManager::The().GetLastKnownClockShift(shift));
    EXPECT_EQ(shift, c.shift);
  }
}

// The peer's "date:" is this machine's clock in whole seconds, so the shift is 0 (1 at
// most when the answer comes in a later second); asked late in a second, when the date
// lies more than half a second behind.
TEST_F(RegistrationTest, AServerOnTheSameClockGivesAShiftOfZero) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    while (MicrosecondNow().Microseconds() % 1000000 < 600000) usleep(10000);
    const int64_t before = MicrosecondNow().Microseconds();
    ASSERT_TRUE(Register());
    const int64_t after = MicrosecondNow().Microseconds();
    long long shift = -1;
    ASSERT_TRUE(OptionsManager::The().GetLastKnownClockShift(shift));
    // The date is no earlier than the second the request started in; an answer within
    // that second leaves 0.
    EXPECT_GE(shift, 0);
    EXPECT_LE(shift, (after - before / 1000000 * 1000000) / 1000000);
  }
}

TEST_F(RegistrationTest, ServerDateSetsTheShiftAndTheApparentDate) {
  // Two hours ahead of this computer, as the peer's clock would say.
  const time_t ahead = std::time(nullptr) + 7200;
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&ahead));
  server.Control(std::string("{\"date\": \"") + date + "\"}");
  ASSERT_TRUE(Register());
  const int64_t after = MicrosecondNow().Microseconds();
  long long shift = 0;
  ASSERT_TRUE(OptionsManager::The().GetLastKnownClockShift(shift));
  // Stored between the answer and now, cut toward zero.
  EXPECT_GE(shift, -7200);
  EXPECT_LE(shift, (after - static_cast<int64_t>(ahead) * 1000000) / 1000000);
  const long long apparent = RegistrationManager::The().GetApparentServerDate().Microseconds() / 1000000;
  EXPECT_GE(apparent, static_cast<long long>(ahead));
  EXPECT_LE(apparent, static_cast<long long>(std::time(nullptr)) + 7200);
}

TEST_F(RegistrationTest, ServerVersionDecidesTranslationAndUploads) {
  EXPECT_TRUE(RegistrationManager::The().NeedToTranslate());
  EXPECT_FALSE(RegistrationManager::The().IsUploadCompatible());
  struct Case {
    const char* header;  // JSON value
    bool translate;
    bool upload;
  } cases[] = {
      {"\"4.1.3.3\"", false, false}, {"\"4.1.3.4\"", false, true}, {"\"2.0.7.0\"", false, false},
      {"\"2.0.6.9\"", true, false},  {"\"4.1\"", false, false},    {"\"  4.1.4.0 build 12\"", false, true},
      {"\"2.0.6.0\"", true, false},  {"null", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    server.Control(std::string("{\"version\": ") + c.header + "}");
    ASSERT_TRUE(Register());
    EXPECT_EQ(RegistrationManager::The().NeedToTranslate(), c.translate);
    EXPECT_EQ(RegistrationManager::The().IsUploadCompatible(), c.upload);
  }
  server.Control("{\"version\": \"  4.1.4.0 build 12\"}");
  ASSERT_TRUE(Register());
  EXPECT_STREQ(RegistrationManager::The().ServerVersion().GetText(), "4.1.4.0");
}

TEST_F(RegistrationTest, ClockIsSetFromTheReplyOnlyAfterSyncToServerTime) {
  // 1709644029 is this date in seconds since 1970 (Python's calendar.timegm).
  server.Control("{\"date\": \"Tue, 05 Mar 2024 13:07:09 +0000\"}");
  ASSERT_TRUE(Register());
  EXPECT_FALSE(std::ifstream(clock).good());

  EXPECT_TRUE(RegistrationManager::The().SyncToServerTime());
  EXPECT_TRUE(ControlManager::The().NeedToRegister());
  // A refused registration leaves the request standing.
  server.Control("{\"date\": \"Tue, 05 Mar 2024 13:07:09 +0000\", \"computerid\": \"0,0,1\"}");
  EXPECT_FALSE(Register());
  EXPECT_FALSE(std::ifstream(clock).good());
  server.Control("{\"date\": \"Tue, 05 Mar 2024 13:07:09 +0000\"}");
  ASSERT_TRUE(Register());
  EXPECT_EQ(ReadWholeFile(clock), "1709644029 0\n");
  EXPECT_NE(Trace().find("Set time from registration server time + elapsed time"), std::string::npos);

  // Once only.
  ASSERT_EQ(std::remove(clock.c_str()), 0);
  ASSERT_TRUE(Register());
  EXPECT_FALSE(std::ifstream(clock).good());
}

// An action's "set clock" only asks: the registration after it sets the clock from the
// server's date, and the line writes nothing to the client log.
TEST_F(RegistrationTest, ASetClockLineAsksTheNextRegistrationForTheServersDate) {
  server.Control("{\"date\": \"Tue, 05 Mar 2024 13:07:09 +0000\"}");
  ASSERT_TRUE(Register());
  ControlManager::The().Registered();
  const std::string logged = Log();
  {
    action_test::ActionScriptHarness harness(nullptr, 0, 1);
    EXPECT_TRUE(harness.Run("set clock\r\n").completed);
  }
  EXPECT_EQ(Log(), logged);
  EXPECT_FALSE(std::ifstream(clock).good());
  EXPECT_TRUE(ControlManager::The().NeedToRegister());
  ASSERT_TRUE(Register());
  EXPECT_EQ(ReadWholeFile(clock), "1709644029 0\n");
}

TEST_F(RegistrationTest, FailuresBeforeTheAnswer) {
  EXPECT_FALSE(RegistrationManager::The().RegisterOnce(Stringy("")));
  EXPECT_NE(Trace().find("MissingRegistrationUrl"), std::string::npos);
  server.Control("{\"http_status\": 500}");
  EXPECT_FALSE(Register());
  EXPECT_NE(Log().find("RegisterOnce: GetURL failed"), std::string::npos);
  ControlManager::SetStopRequest();
  EXPECT_FALSE(Register());
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(OptionsManager::The().ComputerId(), 0u);
}

class RegisterAgentTest : public RegistrationTest {
protected:
  void SetUp() override {
    RegistrationTest::SetUp();
    OptionsManager::The().SetActionSiteInfo(::URL(ConstData(("http://" + server.Authority() + "/actionsite").c_str())));
  }
  bool Run() { return RegisterAgent(::URL(ConstData("http://127.0.0.1/actionsite")), FileLocation(), false); }
  // Each sleep is recorded; the first one after a whole selection (its three tries and
  // two waits) asks the agent to stop.
  static void StopAfterSelection(int milliseconds, bool) {
    sleeps.push_back(milliseconds);
    if (sleeps.size() == 3) ControlManager::SetStopRequest();
  }
  static void RecordSleep(int milliseconds, bool) { sleeps.push_back(milliseconds); }
};

TEST_F(RegisterAgentTest, RegistersDirectlyWithTheActionSiteServer) {
  EXPECT_TRUE(Run());
  EXPECT_EQ(ReportManager::The().LastReportFailureTime(), Instant::Never());
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], RequestLine("RegisterMe", 0, 0));
  EXPECT_EQ(OptionsManager::The().RelayControlServer().GetText(), server.Authority() + "/");
}

TEST_F(RegisterAgentTest, NeverRegisteredRetriesInTwoMinutesUntilStopped) {
  ControlManager::SetSleepHookForTests(StopAfterSelection);
  server.Control("{\"http_status\": 500}");
  EXPECT_FALSE(Run());
  // The selection tried three times with two waits, then the loop waited two minutes.
  EXPECT_EQ(server.Requests().size(), 3u);
  ASSERT_EQ(sleeps.size(), 3u);
  EXPECT_EQ(sleeps[2], 120000);
  EXPECT_NE(Trace().find("RegistrationFailed"), std::string::npos);
  EXPECT_EQ(OptionsManager::The().RelayControlServer().GetLength(), 0u);
}

// Through the configuration in force: three tries, the first wait 30 s and a random part
// of up to half as much again, the second at most two minutes.
TEST_F(RegisterAgentTest, ConfigurationInForceTriesThreeTimesWithRetryWaits) {
  ControlManager::SetSleepHookForTests([](int milliseconds, bool) { sleeps.push_back(milliseconds); });
  OptionsManager::The().SetConfigurationMain(false);
  server.Control("{\"http_status\": 500}");
  EXPECT_FALSE(RegisterWithConfigurationInForce());
  EXPECT_EQ(server.Requests().size(), 3u);
  ASSERT_EQ(sleeps.size(), 2u);
  EXPECT_GE(sleeps[0], 30000);
  EXPECT_LE(sleeps[0], 45000);
  EXPECT_GT(sleeps[1], 0);
  EXPECT_LE(sleeps[1], 120000);
  EXPECT_EQ(Trace().find("Selection Complete"), std::string::npos);

  sleeps.clear();
  server.Control("{}");
  EXPECT_TRUE(RegisterWithConfigurationInForce());
  EXPECT_EQ(server.Requests().size(), 4u);
  EXPECT_TRUE(sleeps.empty());
  EXPECT_NE(Trace().find("Relay Selection:  (Selection Complete)"), std::string::npos);
}

TEST_F(RegisterAgentTest, StopBeforeTheFirstAttemptSendsNothing) {
  ControlManager::SetStopRequest();
  EXPECT_FALSE(Run());
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_NE(Trace().find("RegistrationFailed"), std::string::npos);
}

TEST_F(RegisterAgentTest, OldIdCarriesOnAcrossRestartsAndClientResets) {
  ASSERT_TRUE(Run());
  // A restart over the settings file as it was left.
  Restart();
  Touch(path);
  ReparseConfigFile();
  EXPECT_NE(ReadWholeFile(path).find("RegisteredBefore"), std::string::npos);
  // What a client reset does to the settings.
  ActionShellCommand::ResetSettingsEffectiveDates();
  OptionsManager::The().SetReportSequenceNumber(1);
  OptionsManager::The().SetActionSiteInfo(::URL(ConstData(("http://" + server.Authority() + "/actionsite").c_str())));

  ControlManager::SetSleepHookForTests(RecordSleep);
  server.Control("{\"http_status\": 500}");
  EXPECT_TRUE(Run());
  // Only the selection's two waits between its tries: no two-minute retry.
  EXPECT_EQ(sleeps.size(), 2u);
  EXPECT_TRUE(ControlManager::The().IsUnregistered());
  EXPECT_NE(Trace().find("Running Unregistered"), std::string::npos);
}

}  // namespace
