// Reports built from a content store of their own and posted to a Python report peer on
// 127.0.0.1 (tests/VYRClient/ServerExchange/report_server.py), which keeps each request and reads each
// report back from its bytes: what complete and differential reports hold, the POST on
// the wire, acceptance and refusal, the failure limit, the minimum interval, the reasons
// for sending nothing, pending unsubscribe sections, and the kinds of action-site
// messages.
#include "VYRClient/ServerExchange/ReportManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/TemporaryFolder.h"
#include "VYRClient/Actions/ActionContent.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/ServerExchange/ReportFile.h"
#include "tests/TestSupport/ClientLog.h"
#include "tests/TestSupport/ScriptedServer.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/AdviceList/RelevanceFixture.h"

namespace {

using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

const char* const cReportPath = "/cgi-bin/vtmarven/PostResults.exe";
const char* const cClientSettings = "Software\\Vantir\\MarvenClient\\Settings\\Client\\";

// One leaf of a digest: its header lines after the id, and its body.
struct Leaf {
  unsigned id;
  std::string header;
  std::string body;
};

std::string Relevant(bool relevant) {
  return std::string("X-Relevant-When: ") + (relevant ? "true" : "false") + "\r\n";
}

// A multipart/digest content file of the leaves under a relevant container.
std::string Digest(const std::vector<Leaf>& leaves) {
  std::string text = "Content-Type: multipart/digest; boundary=\"d\"\r\nX-Sorvel-Id: 1\r\n\r\n";
  for (const Leaf& leaf : leaves)
    text += "--d\r\n\r\nX-Sorvel-Id: " + std::to_string(leaf.id) + "\r\n" + leaf.header + "\r\n" + leaf.body;
  return text + "--d--\r\n";
}

// An action: a description part, then parts of the subtype (one action part by default).
std::string ActionHeader() { return "Subject: do it\r\nContent-Type: multipart/related; boundary=\"r\"\r\n"; }
std::string ActionBody(const char* subtype = "x-Vantir-TeskClient-Action", int parts = 1) {
  std::string body = "--r\r\nContent-Type: text/plain\r\n\r\nDescription.\r\n";
  for (int i = 0; i < parts; ++i)
    body += std::string("--r\r\nContent-Type: application/") + subtype + "\r\n\r\nscript line\r\n";
  return body + "--r--\r\n";
}

// The report manager's clock in the tests that set it, on a day of its own.
Instant testNow;
Instant TestNow() { return testNow; }
constexpr int64_t cTestDayStart = 1709251200;  // 2024-03-01 00:00:00 UTC, in seconds
Instant At(int hour, int minute, int second = 0) {
  return Instant((cTestDayStart + (hour * 60 + minute) * 60 + second) * int64_t(1000000));
}

// The report peer.
class ReportServer : public test_support::ScriptedServer {
public:
  ReportServer() : ScriptedServer("tests/VYRClient/ServerExchange/report_server.py") {}
  std::string URL() const { return "http://" + Authority() + cReportPath; }
  // Request n's report as the peer read it, without its Date line (returned apart).
  std::string Read(size_t n, std::string* date = nullptr) const {
    std::string text = LogFile(std::to_string(n) + ".read");
    const size_t at = text.find("header Date=");
    if (at == std::string::npos) return text;
    const size_t end = text.find('\n', at);
    if (date) *date = text.substr(at + 12, end - at - 12);
    return text.substr(0, at) + text.substr(end + 1);
  }
};

class ReportManagerTest : public relevance_test::RelevanceFixture {
protected:
  void SetUp() override {
    RelevanceFixture::SetUp();
    ReportManager::ResetForTests();
    OptionsManager::ResetForTests();
    ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
    SetTemporaryFolder(FileLocation(temporary.c_str()));
    ClientSetting("_VYRClient_EMsg_Detail", "1000");
    ClientSetting("_VYRClient_EMsg_File", trace);
    ClientSetting("_VYRClient_Report_MinimumInterval", "0");
    EMsg::SetLogDetail();
    OptionsManager& options = OptionsManager::The();
    options.SetComputerId(1234);
    options.SetReportSequenceNumber(17);
    options.SetRelayControlServer("");
    options.SetReportUrl(Stringy(server.URL().c_str()));

    action = MakeActionSite("actionsite");
    ActionManager::The().SetActionSite(action);
    ASSERT_TRUE(WriteWholeFile(EpochPath(), "epoch-7\r\n"));
    IndexFile(action, "actions",
              Digest({{101, Relevant(true), "plain\r\n"},
                      {102, Relevant(false), "never\r\n"},
                      {103, "Content-Type: application/x-Vantir-TeskClient-Analysis\r\n" + Relevant(true), "Q: 1\r\n"},
                      {104, ActionHeader() + Relevant(true), ActionBody()}}));
    sales = MakeSite("sales");
    IndexFile(sales, "content",
              Digest({{11, Relevant(true), "a\r\n"}, {12, Relevant(false), "b\r\n"}, {13, Relevant(true), "c\r\n"}}));
  }
  void TearDown() override {
    ReportManager::ResetForTests();
    SetTemporaryFolder(FileLocation());
    OptionsManager::ResetForTests();
    RelevanceFixture::TearDown();
    EMsg::SetLogDetail();
  }

  void ClientSetting(const std::string& name, const std::string& value) {
    ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, (cClientSettings + name).c_str(), "value", value.c_str()));
  }
  // The setting's default applies again (settings outlive a test).
  static void RemoveClientSetting(const std::string& name) {
    DeleteRegString(HKEY_LOCAL_MACHINE, (cClientSettings + name).c_str(), "value");
  }
  std::string EpochPath() const { return std::string(action->siteFolder.FullPathName()) + "/ActionSiteEpoch.txt"; }
  std::string LocalPath(const char* name) const { return std::string(action->dataFolder.FullPathName()) + "/" + name; }
  static MessageLocation& Entry(const Site* site, unsigned id) {
    AdviceList& list = AdviceList::TheAdviceList();
    for (unsigned long i = 0; i < list.Count(); ++i)
      if (list[i].file->site == site && list[i].id == id && list[i].flags.Leaf()) return list[i];
    ADD_FAILURE() << "no message " << id;
    return list[0];
  }
  std::string Trace() const { return ReadWholeFile(trace); }
  static std::string Verbose(const std::string& text) { return "VerboseMessage (" + text + ")"; }
  static std::string Debug(const std::string& text) { return "DebugMessage (" + text + ")"; }
  static std::string Section(const std::string& name, const std::string& lines) {
    return "section SiteName=" + name + ";SiteVersion=0;SiteURL=http://127.0.0.1/" + name + ";SiteType=Sorvel | " +
           lines + "\n";
  }
  // The analysis answers of a complete report: message 103's answer file, whole.
  static std::string Answers() {
    return "section SiteName=actionsite;SiteVersion=0;SiteURL=http://127.0.0.1/actionsite;SiteType=Questions;"
           "SiteSubType=ActionResults | : 1\n";
  }
  static std::string Header(const char* start, const char* end) {
    return std::string("header ResultsMessageVersion=1.2\nheader ComputerID=1234\nheader ActionSiteEpoch=epoch-7\n") +
           "header ReportSequenceRangeStart=" + start + "\nheader ReportSequenceRangeEnd=" + end + "\n";
  }
  // Every message reported once and accepted, so later reports carry only changes.
  void AcceptCompleteReport() {
    ASSERT_TRUE(ReportManager::The().SendAll(false));
    server.Control("{}");
  }

  ReportServer server;
  const std::string temporary = root + "/tmp";
  const std::string trace = root + "/trace.log";
  Site* action = nullptr;
  Site* sales = nullptr;
};

TEST_F(ReportManagerTest, ACompleteReportListsTheOrdinaryMessagesAndIsPostedWithItsHeaders) {
  // The running action's id is let go once its site, holding its state, is saved.
  OptionsManager::The().SetActiveActionId(104);
  ASSERT_TRUE(ReportManager::The().SendAll(false));
  EXPECT_EQ(OptionsManager::The().GetActiveActionId(), 0u);

  ASSERT_EQ(server.Requests(), std::vector<std::string>{"POST " + std::string(cReportPath) + " HTTP/1.0"});
  const std::string head = server.RequestHead(1);
  EXPECT_NE(head.find("\r\nUser-Agent: (Vantir VYRClient 4.1.4.7)\r\nx-vantir-teskclient: 1\r\nPragma: no-cache\r\n"
                      "Cache-Control: no-cache\r\ncontent-type:application/x-vantir-teskclient-report\r\n\r\n"),
            std::string::npos)
      << head;
  // New files are reported absolutely; never-relevant messages, the analysis and the
  // action have no line; the analysis's answers follow whole.
  std::string date;
  EXPECT_EQ(server.Read(1, &date),
            Header("0", "17") + Section("actionsite", "=101") + Section("sales", "=11,=13") + Answers() + "end\n");
  EXPECT_FALSE(date.empty());

  EXPECT_EQ(OptionsManager::The().GetReportSequenceNumber(), 18u);
  EXPECT_FALSE(ReportManager::The().RefreshPending());
  EXPECT_FALSE(ReportManager::The().ForceColumnUpdate());
  EXPECT_FALSE(ReportManager::The().RefreshQuestionResults());
  EXPECT_NE(test_support::ClientLogText().find("Report posted successfully."), std::string::npos);
  EXPECT_NE(Trace().find(Debug("ReportManager - report sent successfully.")), std::string::npos);
  for (unsigned id : {11u, 13u}) EXPECT_FALSE(Entry(sales, id).flags.UserNotify()) << id;
  for (MessageFile* file = sales->firstFile; file != nullptr; file = file->next) EXPECT_FALSE(file->reportAbsolute);

  // Nothing changed since: nothing is sent.
  EXPECT_FALSE(ReportManager::The().SendChanges(false));
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(Trace().find(Verbose("Not sending report because nothing changed on client.")), std::string::npos);

  // A second complete report gives the state absolutely, from range start 0; a message
  // that was relevant once has its "!" line from then on, though its turn and turn back
  // were never reported as a change.
  Entry(sales, 12).SetRelevant(true);
  Entry(sales, 12).SetRelevant(false);
  ASSERT_TRUE(ReportManager::The().SendAll(false));
  EXPECT_EQ(server.Read(2),
            Header("0", "18") + Section("actionsite", "=101") + Section("sales", "=11,!12,=13") + Answers() + "end\n");
}

TEST_F(ReportManagerTest, ADifferentialReportCarriesTheChangesSinceTheLastAcceptedOne) {
  AcceptCompleteReport();
  Entry(sales, 13).SetRelevant(false);
  Entry(action, 101).SetRelevant(false);
  // A message that turns and turns back between two reports is not reported.
  Entry(sales, 11).SetRelevant(false);
  Entry(sales, 11).SetRelevant(true);

  ASSERT_TRUE(ReportManager::The().SendChanges(false));
  EXPECT_EQ(server.Read(2), Header("18", "18") + Section("actionsite", "-101") + Section("sales", "-13") + "end\n");
  EXPECT_FALSE(ReportManager::The().SendChanges(false));

  // Once not relevant, a message appears in complete reports as "!".
  ASSERT_TRUE(ReportManager::The().SendAll(false));
  EXPECT_EQ(server.Read(3),
            Header("0", "19") + Section("actionsite", "!101") + Section("sales", "=11,!13") + Answers() + "end\n");
}

TEST_F(ReportManagerTest, TheOldFormatIsSentWhenAskedFor) {
  ASSERT_TRUE(ReportManager::The().SendAll(true));
  const std::string read = server.Read(1);
  EXPECT_EQ(read.find("header ResultsMessageVersion=1.1\n"), 0u) << read;
  EXPECT_NE(read.find(Section("sales", "=11,=13")), std::string::npos) << read;
}

TEST_F(ReportManagerTest, ARefusedReportRecordsNothingAndIsRepeated) {
  struct Case {
    const char* what;
    const char* control;
    const char* traced;  // the PostReportError text
  } cases[] = {
      {"200 without the status header", "{\"status\": null}", nullptr},
      {"status 0", "{\"status\": \"0\"}", "0"},
      {"a status that is no number", "{\"status\": \"yes\"}", "yes"},
      {"HTTP 500 with status 1", "{\"http_status\": 500}", "1"},
  };
  size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportManager::ResetForTests();
    server.Control(c.control);
    ASSERT_TRUE(WriteWholeFile(trace, ""));

    EXPECT_FALSE(ReportManager::The().SendAll(false));
    ASSERT_EQ(server.Requests().size(), ++requests);
    EXPECT_EQ(OptionsManager::The().GetReportSequenceNumber(), 17u);
    EXPECT_TRUE(ReportManager::The().RefreshPending());
    EXPECT_NE(test_support::ClientLogText().find("Error posting report to: " + server.URL()), std::string::npos);
    // Without a status value, the transfer's own status text is traced.
    const std::string traced = c.traced ? "PostReportError (" + std::string(c.traced) + ")" : "PostReportError (";
    EXPECT_NE(Trace().find(traced), std::string::npos) << Trace();
    EXPECT_NE(Trace().find(Debug("ReportManager - Post Report First Failure.")), std::string::npos);
    EXPECT_NE(ReportManager::The().LastReportFailureTime(), Instant::Never());

    // The next report repeats the same complete report and is accepted.
    server.Control("{}");
    ASSERT_TRUE(ReportManager::The().SendChanges(false));
    ++requests;
    EXPECT_EQ(server.Read(requests), server.Read(requests - 1));
    EXPECT_EQ(server.Read(requests),
              Header("0", "17") + Section("actionsite", "=101") + Section("sales", "=11,=13") + Answers() + "end\n");
    EXPECT_EQ(ReportManager::The().LastReportFailureTime(), Instant::Never());
    OptionsManager::The().SetReportSequenceNumber(17);
    ReportManager::The().SetRefreshPending();
  }
}

TEST_F(ReportManagerTest, FailuresPastTheLimitForceANewRegistration) {
  // Failed posts at 10:00, 10:05, at the limit and past it: with the default limit of
  // 600 seconds, and with a limit set.
  struct Case {
    const char* what;
    const char* setting;
    int limit;  // seconds
  } cases[] = {
      {"the default limit", nullptr, 600},
      {"a limit of 120 seconds", "120", 120},
  };
  size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportManager::ResetForTests();
    ReportManager::SetClockForTests(TestNow);
    if (c.setting)
      ClientSetting("_VYRClient_RelaySelect_ResistFailureIntervalSeconds", c.setting);
    else
      RemoveClientSetting("_VYRClient_RelaySelect_ResistFailureIntervalSeconds");
    server.Control("{\"status\": \"0\"}");
    ControlManager::The().Registered();
    ASSERT_TRUE(WriteWholeFile(trace, ""));

    testNow = At(10, 0);
    EXPECT_FALSE(ReportManager::The().SendAll(false));
    EXPECT_EQ(ReportManager::The().LastReportFailureTime(), At(10, 0));
    EXPECT_NE(Trace().find(Debug("ReportManager - Post Report First Failure.")), std::string::npos);

    // Within the limit, and exactly at it: the failure time stays.
    for (int seconds : {c.limit / 2, c.limit}) {
      testNow = At(10, 0, seconds);
      ASSERT_TRUE(WriteWholeFile(trace, ""));
      EXPECT_FALSE(ReportManager::The().SendChanges(false));
      EXPECT_EQ(ReportManager::The().LastReportFailureTime(), At(10, 0));
      EXPECT_NE(Trace().find(Debug("ReportManager - Post Report Failure.  Waiting for limit to be exceeded.")),
                std::string::npos)
          << seconds;
    }

    testNow = At(10, 0, c.limit + 60);
    EXPECT_FALSE(ReportManager::The().SendChanges(false));
    EXPECT_NE(Trace().find(Debug("ReportManager - Post Report Failure limit exceeded. Triggering relay selection.")),
              std::string::npos)
        << Trace();
    EXPECT_EQ(ReportManager::The().LastReportFailureTime(), Instant::Never());
    EXPECT_TRUE(ControlManager::The().NeedToRegister());
    requests += 4;
    EXPECT_EQ(server.Requests().size(), requests);

    // A failure time later than now (the clock went back) is past the limit too.
    EXPECT_FALSE(ReportManager::The().SendChanges(false));
    EXPECT_EQ(ReportManager::The().LastReportFailureTime(), At(10, 0, c.limit + 60));
    testNow = At(9, 0);
    ASSERT_TRUE(WriteWholeFile(trace, ""));
    EXPECT_FALSE(ReportManager::The().SendChanges(false));
    EXPECT_NE(Trace().find(Debug("ReportManager - Post Report Failure limit exceeded. Triggering relay selection.")),
              std::string::npos)
        << Trace();
    EXPECT_EQ(ReportManager::The().LastReportFailureTime(), Instant::Never());
    requests += 2;
  }
  RemoveClientSetting("_VYRClient_RelaySelect_ResistFailureIntervalSeconds");

  // Registering forgets a failure time (a stop request ends it before any exchange).
  EXPECT_FALSE(ReportManager::The().SendChanges(false));
  ASSERT_NE(ReportManager::The().LastReportFailureTime(), Instant::Never());
  ControlManager::SetStopRequest();
  EXPECT_FALSE(RegisterAgent(::URL(ConstData("http://127.0.0.1/actionsite")), FileLocation(), false));
  EXPECT_EQ(ReportManager::The().LastReportFailureTime(), Instant::Never());
}

TEST_F(ReportManagerTest, TheMinimumIntervalHoldsTheNextReportBack) {
  ReportManager::SetClockForTests(TestNow);
  // The first report is never held back, whatever the interval.
  ClientSetting("_VYRClient_Report_MinimumInterval", "3600");
  testNow = At(10, 0);
  AcceptCompleteReport();
  Entry(sales, 13).SetRelevant(false);
  EXPECT_FALSE(ReportManager::The().SendChanges(false));
  EXPECT_NE(
      Trace().find(Verbose("Not sending report because client minimum report interval has not yet been reached.")),
      std::string::npos);
  EXPECT_EQ(server.Requests().size(), 1u);

  // With 15 seconds, a report accepted at 10:00:00 holds the next back at 10:00:10 and
  // lets it go at 10:00:15.
  ClientSetting("_VYRClient_Report_MinimumInterval", "15");
  testNow = At(10, 0, 10);
  EXPECT_FALSE(ReportManager::The().SendChanges(false));
  EXPECT_EQ(server.Requests().size(), 1u);
  testNow = At(10, 0, 15);
  ASSERT_TRUE(ReportManager::The().SendChanges(false));
  EXPECT_EQ(server.Read(2), Header("18", "18") + Section("sales", "-13") + "end\n");

  // A clock set back by an hour just after a report does not hold the next one back.
  Entry(sales, 11).SetRelevant(false);
  testNow = At(9, 0, 16);
  ASSERT_TRUE(ReportManager::The().SendChanges(false));
  EXPECT_EQ(server.Read(3), Header("19", "19") + Section("sales", "-11") + "end\n");
}

// The report format names the epoch file's constant and its file name.
TEST(ReportManagerNamesTest, TheEpochFileIsTheActionSitesActionSiteEpochTxt) {
  EXPECT_STREQ(ReportManager::cEpochFilename, "ActionSiteEpoch.txt");
}

TEST_F(ReportManagerTest, ReportsThatCannotBeSentAreDroppedWithoutAFailureTime) {
  struct Case {
    const char* what;
    void (*arrange)(const std::string& epochPath);
    const char* traced;
    bool failureTime;  // a post was tried and failed
  } cases[] = {
      {"client reset pending", [](const std::string&) { ControlManager::The().SetClientResetPending(true); },
       "VerboseMessage (Not sending report because client reset is pending.)", false},
      {"unregistered", [](const std::string&) { ControlManager::The().RunUnregistered(); },
       "VerboseMessage (Not sending report because client is not registered.)", false},
      {"no epoch file", [](const std::string& epoch) { ASSERT_EQ(std::remove(epoch.c_str()), 0); },
       "ActionSiteEpoch.txt", false},
      {"no report URL", [](const std::string&) { OptionsManager::The().SetReportUrl(Stringy("")); },
       "DebugMessage (ReportManager - Post Report First Failure.)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportManager::ResetForTests();
    ControlManager::ResetForTests();
    OptionsManager::The().SetReportUrl(Stringy(server.URL().c_str()));
    ASSERT_TRUE(WriteWholeFile(EpochPath(), "epoch-7\r\n"));
    ASSERT_TRUE(WriteWholeFile(trace, ""));
    c.arrange(EpochPath());

    EXPECT_FALSE(ReportManager::The().SendAll(false));
    EXPECT_NE(Trace().find(Verbose("Entering Reporting Logic.")), std::string::npos);
    EXPECT_NE(Trace().find(c.traced), std::string::npos) << Trace();
    EXPECT_EQ(ReportManager::The().LastReportFailureTime() != Instant::Never(), c.failureTime);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(OptionsManager::The().GetReportSequenceNumber(), 17u);
    EXPECT_EQ(test_support::ClientLogText().find("Error posting report"), std::string::npos);
  }
  // No report file is left behind in any case.
  FileLoop left;
  left.WildcardStart(FileLocation(temporary.c_str()), "*");
  EXPECT_FALSE(left.Unfinished()) << left.Current().FullPathName();
}

TEST_F(ReportManagerTest, AStopRequestCancelsThePostWhichCountsAsFailed) {
  ControlManager::ResetForTests();
  ControlManager::SetStopRequest();
  EXPECT_FALSE(ReportManager::The().SendAll(false));
  const bool stopped = ControlManager::The().GetStopRequest();
  ControlManager::ResetForTests();
  EXPECT_TRUE(stopped);
  EXPECT_NE(test_support::ClientLogText().find("Error posting report to: " + server.URL()), std::string::npos);
  EXPECT_NE(Trace().find(Debug("ReportManager - Post Report First Failure.")), std::string::npos);
  EXPECT_NE(ReportManager::The().LastReportFailureTime(), Instant::Never());
  EXPECT_EQ(OptionsManager::The().GetReportSequenceNumber(), 17u);
  EXPECT_TRUE(ReportManager::The().RefreshPending());
  // Nothing was recorded: the next report is the same complete one, and is accepted.
  ASSERT_TRUE(ReportManager::The().SendChanges(false));
  EXPECT_EQ(server.Read(server.Requests().size()),
            Header("0", "17") + Section("actionsite", "=101") + Section("sales", "=11,=13") + Answers() + "end\n");
}

TEST_F(ReportManagerTest, DeletedMessagesAndPendingSectionsGoOutOnceAccepted) {
  AcceptCompleteReport();
  const std::string deleted = StoragePath::GetSiteDeletedStoreLocation(sales->name).FullPathName();
  ASSERT_TRUE(WriteWholeFile(deleted, "-5\r\n!6\r\n"));
  // An answer pending for analysis 103 is kept as sent once the report is accepted; the
  // pending name is moved over the sent one.
  ASSERT_TRUE(WriteWholeFile(LocalPath("__103.qtp"), "1: new\r\n"));
  ASSERT_TRUE(WriteWholeFile(LocalPath("__103.qid"), "1: old\r\n"));

  server.Control("{\"status\": \"0\"}");
  EXPECT_FALSE(ReportManager::The().SendChanges(false));
  EXPECT_EQ(ReadWholeFile(deleted), "-5\r\n!6\r\n");
  EXPECT_EQ(ReadWholeFile(LocalPath("__103.qid")), "1: old\r\n");

  server.Control("{}");
  ASSERT_TRUE(ReportManager::The().SendChanges(false));
  EXPECT_NE(server.Read(3).find(Section("sales", "-5,!6")), std::string::npos) << server.Read(3);
  struct stat status;
  EXPECT_NE(stat(deleted.c_str(), &status), 0);
  EXPECT_NE(stat(LocalPath("__103.qtp").c_str(), &status), 0);
  EXPECT_EQ(ReadWholeFile(LocalPath("__103.qid")), "1: new\r\n");
}

// The peer accepts the report and, before it answers, puts folders where the agent then
// removes the deleted-message list of "sales" and keeps analysis 103's pending answers:
// those two steps fail and are named, every other step of the recording still happens.
TEST_F(ReportManagerTest, AnAcceptedReportWhoseRecordingFailsPartWayRecordsTheRest) {
  const std::string deleted = StoragePath::GetSiteDeletedStoreLocation(sales->name).FullPathName();
  ASSERT_TRUE(WriteWholeFile(LocalPath("__0.usd"), "===\r\nSiteName: gone\r\n\r\n-8\r\n"));
  ASSERT_TRUE(WriteWholeFile(LocalPath("__103.qtp"), "1: new\r\n"));
  ASSERT_TRUE(WriteWholeFile(LocalPath("__104.qtp"), "1: also\r\n"));
  server.Control("{\"make_folders\": [\"" + deleted + "\", \"" + LocalPath("__103.qid") + "\"]}");
  ASSERT_TRUE(WriteWholeFile(trace, ""));

  EXPECT_TRUE(ReportManager::The().SendAll(false));
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string failed = "DebugMessage (ReportManager - report posted; recording its acceptance failed: ";
  EXPECT_NE(Trace().find(failed + "removing the deleted-message list of site sales ("), std::string::npos) << Trace();
  EXPECT_NE(Trace().find(failed + "keeping " + LocalPath("__103.qtp") + " ("), std::string::npos) << Trace();
  EXPECT_EQ(Trace().find("report dropped"), std::string::npos) << Trace();
  EXPECT_NE(Trace().find(Debug("ReportManager - report sent successfully.")), std::string::npos);
  // The rest is recorded: the sequence, the notify flags, the absolute flags, the sent
  // section and the other pending answers.
  EXPECT_EQ(OptionsManager::The().GetReportSequenceNumber(), 18u);
  EXPECT_FALSE(Entry(sales, 11).flags.UserNotify());
  EXPECT_FALSE(Entry(sales, 13).flags.UserNotify());
  EXPECT_FALSE(Entry(action, 101).flags.UserNotify());
  for (const Site* site : {action, sales})
    for (const MessageFile* file = site->firstFile; file != nullptr; file = file->next)
      EXPECT_FALSE(file->reportAbsolute) << site->name.GetText();
  struct stat status;
  EXPECT_NE(stat(LocalPath("__0.usd").c_str(), &status), 0);
  EXPECT_NE(stat(LocalPath("__104.qtp").c_str(), &status), 0);
  EXPECT_EQ(ReadWholeFile(LocalPath("__104.qid")), "1: also\r\n");
  EXPECT_EQ(ReadWholeFile(LocalPath("__103.qtp")), "1: new\r\n");  // kept for the next report
  EXPECT_FALSE(ReportManager::The().RefreshPending());
}

TEST_F(ReportManagerTest, UnsubscribingASiteLeavesAPendingSectionForTheNextReport) {
  Site* news = MakeSite("news");
  IndexFile(news, "content", Digest({{7, Relevant(true), "x\r\n"}, {9, Relevant(false), "y\r\n"}}));
  // 9 was never relevant and never found not relevant.
  NotationReference(Entry(news, 9)).Set()->SetDateFalse(Instant(0));
  AcceptCompleteReport();
  const std::string deleted = StoragePath::GetSiteDeletedStoreLocation(news->name).FullPathName();
  ASSERT_TRUE(WriteWholeFile(deleted, "-3\r\n"));

  // The site's deleted messages come first, then every reported message as gone.
  ReportManager::The().UnsubscribeSite(news);
  const std::string pending = ReadWholeFile(LocalPath("__0.usd"));
  const std::string section =
      "===\r\nSiteName: news\r\nSiteVersion: 0\r\nSiteURL: http://127.0.0.1/news\r\n"
      "SiteType: Sorvel\r\n\r\n";
  ASSERT_EQ(pending.find(section + "-3\r\n"), 0u) << pending;
  const std::string line = pending.substr(section.size() + 4);
  EXPECT_TRUE(line == "-7\r\n" || line == "!7\r\n") << line;
  EXPECT_FALSE(Entry(news, 7).flags.Relevant());
  struct stat status;
  EXPECT_NE(stat(deleted.c_str(), &status), 0);

  // Further sections take the next free names; with all ten taken nothing is written.
  for (int n = 1; n < 10; ++n) ReportManager::The().UnsubscribeSite(news);
  ASSERT_EQ(ReadWholeFile(LocalPath("__9.usd")).find(section), 0u);
  ReportManager::The().UnsubscribeSite(news);
  FileLoop sections;
  int count = 0;
  for (sections.WildcardStart(action->dataFolder, "__*.usd"); sections.Unfinished(); ++sections) ++count;
  EXPECT_EQ(count, 10);

  // The next report copies each section whole, after the message lines; an accepted one
  // deletes them.
  ASSERT_TRUE(ReportManager::The().SendChanges(false));
  const std::string body = server.LogFile("2.body");
  EXPECT_NE(body.find(pending), std::string::npos) << body;
  count = 0;
  for (sections.WildcardStart(action->dataFolder, "__*.usd"); sections.Unfinished(); ++sections) ++count;
  EXPECT_EQ(count, 0);

  // Nothing for a null site, an operator site, or without an action site.
  ReportManager::The().UnsubscribeSite(nullptr);
  ActionManager::The().SetActionSite(nullptr);
  ReportManager::The().UnsubscribeSite(news);
  ActionManager::The().SetActionSite(action);
  EXPECT_NE(stat(LocalPath("__0.usd").c_str(), &status), 0);
}

TEST_F(ReportManagerTest, AFileThatChangedOrWentMissingIsReportedFromItsNotations) {
  AcceptCompleteReport();
  // 13's change is not reported yet: its record carries the notify flag and gets no
  // absolute line.
  Entry(sales, 13).SetRelevant(false);
  MessageFile* file = sales->firstFile;
  AdviceList::TheAdviceList().FlushDirty(*sales);
  NotationCache::TheNotationCache().ReleaseAll();
  const std::string content = file->Location().FullPathName();
  struct Case {
    const char* what;
    bool absolute;
    bool missing;
    bool changeOnDisk;
    const char* body;
  } cases[] = {
      {"not flagged absolute", false, true, false, ""},
      {"present and unchanged", true, false, false, ""},
      {"marked missing", true, true, false, "=11\r\n===\r\n"},
      {"changed on disk", true, false, true, "=11\r\n===\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    file->reportAbsolute = c.absolute;
    file->missing = c.missing;
    if (c.changeOnDisk) {
      ASSERT_TRUE(WriteWholeFile(content, ReadWholeFile(content) + "more\r\n"));
    }
    const FileLocation epoch(EpochPath().c_str());
    ReportFile report(epoch, false);
    Site* lastHeaderSite = nullptr;
    ReportManager::The().AddProblematicFiles(sales, &lastHeaderSite, report);
    report.ReportEnd();
    EXPECT_EQ(lastHeaderSite, *c.body ? sales : nullptr);
    const std::string text = report.Created() ? ReadWholeFile(report.GetPath()) : "";
    const std::string head = "SiteType: Sorvel\r\n\r\n";
    const size_t at = text.find(head);
    EXPECT_EQ(at == std::string::npos ? "" : text.substr(at + head.size()), c.body);
  }
  file->missing = false;
}

TEST_F(ReportManagerTest, EachActionSiteMessageGetsOneKind) {
  const std::string related = "Content-Type: multipart/related; boundary=\"r\"\r\n";
  struct Case {
    unsigned id;
    std::string header;
    std::string body;
    uint8_t kind;
  } cases[] = {
      {201, "", "plain text\r\n", EvaluationState::cPlainKind},
      {202, "Content-Type: application/x-Vantir-TeskClient-Analysis\r\n", "Q: 1\r\n", EvaluationState::cAnalysisKind},
      {203, ActionHeader(), ActionBody(), EvaluationState::cActionKind},
      {204, ActionHeader(), ActionBody("x-Vantir-TeskClient-Action", 2), EvaluationState::cPlainKind},
      {205, ActionHeader(), ActionBody("x-Sorvel-Windows-Shell"), EvaluationState::cPlainKind},
      {206, related, "--r\r\nContent-Type: image/gif\r\n\r\nGIF\r\n--r--\r\n", EvaluationState::cPlainKind},
      {207, "Content-Type: image/gif\r\n", "GIF\r\n", EvaluationState::cPlainKind},
      {208, "Content-Type: multipart/mixed; boundary=\"m\"\r\n",
       "--m\r\nContent-Type: text/plain\r\n\r\na\r\n--m\r\nContent-Type: application/x-Vantir-TeskClient-Action\r\n"
       "\r\nb\r\n--m--\r\n",
       EvaluationState::cPlainKind},
  };
  std::vector<Leaf> leaves;
  for (const Case& c : cases) leaves.push_back({c.id, c.header + Relevant(true), c.body});
  IndexFile(action, "kinds", Digest(leaves));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const MessageLocation& entry = Entry(action, c.id);
    NotationReference notation(entry);
    ReportManager::The().DetermineSorvelType(entry, notation);
    EXPECT_EQ(notation->state.actionFlags & 0x38, c.kind);
    EXPECT_EQ(ReportManager::The().ReportThisSorvel(true, entry), c.kind == EvaluationState::cPlainKind);
  }
  // A kind once set stays.
  const MessageLocation& entry = Entry(action, 203);
  NotationReference notation(entry);
  notation.Set()->state.actionFlags = static_cast<uint8_t>((notation->state.actionFlags & ~0x38) | 0x20);
  ReportManager::The().DetermineSorvelType(entry, notation);
  EXPECT_EQ(notation->state.actionFlags & 0x38, 0x20);
}

TEST_F(ReportManagerTest, ActionContentKeepsTheDescriptionAndTheFurtherParts) {
  const std::string body =
      "--r\r\nContent-Type: text/plain\r\n\r\nDescription.\r\n"
      "--r\r\nContent-Type: application/x-Vantir-TeskClient-Action\r\nContent-ID:  <a1> \t\r\n"
      "\r\nscript line\r\n--r--\r\n";
  IndexFile(action, "one", Digest({{301, ActionHeader() + Relevant(true), body}}));
  const MessageLocation& entry = Entry(action, 301);
  ActionContent content;
  ActionContentFiller filler(content, *entry.file, entry.range.start, entry.range.Length());
  ASSERT_EQ(content.furtherParts.Count(), 1u);
  const ActionContentItem& part = content.furtherParts[0];
  EXPECT_STREQ(part.contentId.GetText(), "<a1>");
  EXPECT_TRUE(part.ended);
  // The description has no subject of its own: the message's applies.
  EXPECT_TRUE(content.descriptionFound);
  EXPECT_STREQ(content.subject.GetText(), "do it");
  const std::string file = ReadWholeFile(entry.file->Location().FullPathName());
  const std::string message = file.substr(entry.range.start, entry.range.Length());
  EXPECT_EQ(message.substr(content.descriptionBodyStart, content.descriptionEnd - content.descriptionBodyStart),
            "Description.");
  EXPECT_EQ(message.substr(part.bodyStart, part.end - part.bodyStart), "script line");
}

}  // namespace
