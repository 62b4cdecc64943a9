// Starting actions through the action manager: action messages in a content file made
// by make_content_file.py on an action site, scanned by ActionManager::DoWork, each
// start condition leaving its status code in the notation; runs driven to their end;
// the scan's cursor, budget and urgent pass.
#include "VYRClient/Actions/ActionStart.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/System/ConsoleUser.h"
#include "Platform/Universe/Foundation/SystemUtilities.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/Actions/ActionUI.h"
#include "VYRClient/Actions/ActiveAction.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/Notation.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/ServerExchange/RegistrationManager.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/UtmpFixture.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/EvaluationFixture.h"

namespace {

constexpr auto cRunLimit = std::chrono::seconds(60);
const char* const cActionSiteUrl = "http://127.0.0.1/actionsite";
const char* const cContentSiteUrl = "http://127.0.0.1/content";

struct ActionSpec {
  uint32_t id;
  std::string fields;  // header fields of the action part, each ending in CR LF
  std::string script;
  std::string type = "application/x-Sorvel-Windows-Shell";  // empty: no Content-Type
  bool urgent = false;
};

std::string MessageOf(const ActionSpec& a) {
  std::string header = "Subject: Action " + std::to_string(a.id) + "\r\nX-Sorvel-Id: " + std::to_string(a.id) + "\r\n";
  if (a.urgent) header += "X-Sorvel-Urgent: true\r\n";
  header += "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n";
  const std::string description =
      "--rel\r\nContent-Type: text/plain\r\n\r\nWhat action " + std::to_string(a.id) + " does\r\n";
  std::string part = "--rel\r\nContent-Type: application/x-Vantir-TeskClient-Action\r\n\r\n";
  if (!a.type.empty()) part += "Content-Type: " + a.type + "\r\n";
  part += a.fields + "\r\n" + a.script + "\r\n";
  return header + description + part + "--rel--\r\n";
}

class ActionStartTest : public client_test::EvaluationFixture {
protected:
  void SetUp() override {
    EvaluationFixture::SetUp();
    ASSERT_TRUE(test_support::WriteWholeFile(emptyUtmp, ""));
    nobody.emplace(cUtmpPathVariable, emptyUtmp);
  }
  void TearDown() override {
    ActionManager::ResetForTests();
    nobody.reset();
    EvaluationFixture::TearDown();
  }

  // The messages as one content file of the action site, read as new.
  void MakeActions(const std::vector<ActionSpec>& actions, bool contentSite = false) {
    std::vector<std::pair<uint32_t, std::string>> messages;
    for (const ActionSpec& a : actions) messages.push_back({a.id, MessageOf(a)});
    MakeMessages(messages, contentSite);
  }
  // The messages ({id, text}) as one content file of the action site, read as new.
  void MakeMessages(const std::vector<std::pair<uint32_t, std::string>>& messages, bool contentSite = false) {
    site = MakeSite("actionsite", true);
    ASSERT_NE(site, nullptr);
    ActionManager::The().SetActionSite(site);
    if (contentSite) {
      ASSERT_NE(MakeSite("content"), nullptr);
    }
    std::string arguments;
    for (const auto& [id, text] : messages) {
      const std::string path = scratch / ("message" + std::to_string(id));
      ASSERT_TRUE(test_support::WriteWholeFile(path, text));
      arguments += " " + peer_process::ShellQuote(path);
    }
    content = std::string(site->siteFolder.FullPathName()) + "/actions.adv";
    ASSERT_EQ(std::system((std::string(VYR_PYTHON) + " " + peer_process::ShellQuote(test_support::ContentScript()) +
                           " messages " + peer_process::ShellQuote(content) + arguments + " >/dev/null")
                              .c_str()),
              0);
    std::remove((content + ".json").c_str());
    MessageFile* file = site->AddMessageFile(FileLocation(content.c_str()));
    ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    for (const auto& message : messages) ASSERT_NE(IndexOf(message.first), AdviceList::cNoIndex) << message.first;
  }
  static unsigned long IndexOf(uint32_t id) {
    AdviceList& list = AdviceList::TheAdviceList();
    for (unsigned long i = 0; i < list.Count(); ++i)
      if (list[i].flags.Leaf() && list[i].id == id) return i;
    return AdviceList::cNoIndex;
  }
  static EvaluationState Run(uint32_t id) {
    NotationReference notation(AdviceList::TheAdviceList()[IndexOf(id)]);
    return notation->state;
  }
  static std::pair<bool, int> Code(uint32_t id) {
    const EvaluationState state = Run(id);
    return {(state.actionFlags & EvaluationState::cStopped) != 0, state.status};
  }
  static void Scan(unsigned long id = 0) {
    TimeInterval budget = TimeInterval::Second() * 30;
    ActionManager::The().DoWork(id, budget);
  }
  // Drives the running action until the manager has retired it.
  static bool RunToEnd() {
    const auto until = std::chrono::steady_clock::now() + cRunLimit;
    TimeInterval budget = TimeInterval::Second();
    while (ActionManager::The().IsActiveAction() && std::chrono::steady_clock::now() < until) {
      ActionManager::The().DoWork(0, budget);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return !ActionManager::The().IsActiveAction();
  }

  const std::string emptyUtmp = scratch / "empty-utmp";
  std::optional<test_support::ScopedVariable> nobody;
  Site* site = nullptr;
  std::string content;  // the action site's content file
};

const std::string cOwnContext = std::string("Site-Context: ") + cActionSiteUrl + "\r\nSorvel-Context: 5\r\n";

TEST_F(ActionStartTest, EachRefusalLeavesItsCodeAndTheStoppedFlag) {
  struct Case {
    ActionSpec action;
    int code;
  };
  const Case cases[] = {
      {{101, "Activate-When: false\r\n" + cOwnContext, "// x"}, 201},
      {{102, cOwnContext + "Activate-When: true\r\nActivate-When: false\r\n", "// x"}, 2},
      {{103, "Site-Context: http://127.0.0.1/nowhere\r\nSorvel-Context: 5\r\n", "// x"}, 201},
      {{104, std::string("Site-Context: ") + cActionSiteUrl + "\r\nSorvel-Context: 5x\r\n", "// x"}, 201},
      {{105, cOwnContext, ""}, 204},
      {{106, cOwnContext, "// x", ""}, 205},
      {{107, cOwnContext, "// x", "application/x-perl"}, 205},
      {{108, cOwnContext + "Action-UI-1:  1 ,\t0,7\r\n", "// x"}, 206},
      {{109, cOwnContext + "Action-UI-1: 2,0,0,\r\n", "// x"}, 210},
      {{110, cOwnContext + "Action-UI-1: 0,0,1\r\n", "// x"}, 210},
  };
  std::vector<ActionSpec> actions;
  for (const Case& c : cases) actions.push_back(c.action);
  MakeActions(actions);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.id);
    Scan(c.action.id);
    EXPECT_FALSE(ActionManager::The().IsActiveAction());
    EXPECT_EQ(Code(c.action.id), std::make_pair(true, c.code));
    EXPECT_EQ(ActionManager::The().ScanCursor(), 0u);
  }
}

TEST_F(ActionStartTest, ARestartPendingActionIsRefusedEvenWithAFalseClause) {
  MakeActions({{120, cOwnContext + "Activate-When: false\r\n", "// x"}, {121, cOwnContext, "// x"}});
  for (uint32_t id : {120u, 121u}) {
    NotationReference notation(AdviceList::TheAdviceList()[IndexOf(id)]);
    notation.Set()->state.actionFlags |= id == 120 ? EvaluationState::cRestartPending : EvaluationState::cLoginPending;
  }
  Scan(120);
  EXPECT_EQ(Code(120), std::make_pair(true, 211));
  Scan(121);
  EXPECT_EQ(Code(121), std::make_pair(true, 212));
}

TEST_F(ActionStartTest, ARunningActionShowsItsClauseCountAndItsEndShowsZero) {
  MakeActions({{130, "Activate-When: true\r\n" + cOwnContext + "Activate-When: true\r\nAction-UI-1:\r\n",
                "// one\r\n// two\r\n"}});
  Scan();  // the urgent pass
  EXPECT_FALSE(ActionManager::The().IsActiveAction());
  Scan();
  ASSERT_TRUE(ActionManager::The().IsActiveAction());
  EXPECT_FALSE(ActionManager::The().GetActiveAction()->HasActionUI());  // an empty value shows no dialog
  EXPECT_EQ(Code(130), std::make_pair(false, 2));
  EXPECT_EQ(ActionManager::The().CreateDeleteCount(), 1u);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Code(130), std::make_pair(false, 0));
  EXPECT_EQ(Run(130).scriptLine, 3);
  EXPECT_EQ(Run(130).endLine, 3);
  EXPECT_EQ(Run(130).runCount, 1);
  EXPECT_EQ(ActionManager::The().CreateDeleteCount(), 2u);
}

TEST_F(ActionStartTest, TheActionLockRefusesScriptsItDoesNotAllow) {
  WriteSettings(client_test::SettingsText({}, {{"__LockState", "true", ""}}));
  const std::string contentContext = std::string("Site-Context: ") + cContentSiteUrl + "\r\nSorvel-Context: 5\r\n";
  MakeActions({{140, contentContext, "// a comment\r\n\r\ncontinue if {true}\r\n"},
               {141, contentContext, "// a comment\r\ncopy a b\r\n"},
               {142, contentContext, "// a comment\r\nno such command\r\n"},
               {143, contentContext, "#!/bin/sh\r\ntrue\r\n", "application/x-sh"},
               {144, cOwnContext, "copy a b\r\n"}},
              true);
  for (uint32_t id : {141u, 142u, 143u}) {
    SCOPED_TRACE(id);
    Scan(id);
    EXPECT_FALSE(ActionManager::The().IsActiveAction());
    EXPECT_EQ(Code(id), std::make_pair(true, 203));
  }
  for (uint32_t id : {140u, 144u}) {  // allowed lines; an origin that is an action site
    SCOPED_TRACE(id);
    Scan(id);
    ASSERT_TRUE(ActionManager::The().IsActiveAction());
    ActionManager::The().StopActiveAction();
  }
}

TEST_F(ActionStartTest, ADistributedStartWaitsWithinItsPeriodAndKeepsItsStart) {
  MakeActions({{150, cOwnContext + "Action-Distribution-Period: 600\r\n", "// x"}});
  const Instant before = RegistrationManager::The().GetApparentServerDate();
  Scan(150);
  const Instant start = Run(150).distributionStart;
  ASSERT_NE(start, Instant());
  if (ActionManager::The().IsActiveAction()) {
    // A delay of 0 s starts at once; the notation's start is then cleared at the end.
    ASSERT_TRUE(RunToEnd());
    return;
  }
  EXPECT_EQ(Code(150), std::make_pair(true, 208));
  EXPECT_GE(start, before);
  EXPECT_LE(start - before, TimeInterval::Second() * (60 * 600 + 1));
  Scan(150);
  EXPECT_EQ(Run(150).distributionStart, start);
}

TEST(ActionStartDelay, TheDelayStaysWithinThePeriodAndDoesNotOverflow) {
  struct Case {
    uint32_t random, minutes, seconds;
  };
  // Expected values from Python's integers: (60 * r * p // (2**31 - 1)) & 0xFFFFFFFF.
  const Case cases[] = {
      {0, 600, 0},         {2147483647, 600, 36000},    {0xFFFFFFFF, 10, 600},  // the top bit is not part of the number
      {1073741823, 1, 29}, {2147483647, 143165577, 28}, {2147483647, 0xFFFFFFFF, 4294967236u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.random) + " " + std::to_string(c.minutes));
    EXPECT_EQ(DistributionDelaySeconds(c.random, c.minutes), c.seconds);
  }
}

// A relevant message of the action site that is no action (plain text) is read by the
// first scan that reaches it, which refuses it as invalid; later scans pass over it
// without reading its file again, so its file being gone goes unnoticed by them. An
// action of the same file is still read by each scan.
TEST_F(ActionStartTest, AMessageThatIsNoActionIsReadByOneScanOnly) {
  MakeMessages({{130, "Subject: Note 130\r\nX-Sorvel-Id: 130\r\n\r\nJust text.\r\n"},
                {131, MessageOf({131, "Activate-When: false\r\n" + cOwnContext, "// x"})}});
  AdviceList& list = AdviceList::TheAdviceList();
  for (uint32_t id : {130u, 131u}) {
    list[IndexOf(id)].SetRelevant(true);
    Scan(id);
  }
  EXPECT_EQ(Code(130), std::make_pair(true, 201));
  EXPECT_EQ(Code(131), std::make_pair(true, 201));
  ASSERT_EQ(std::remove(content.c_str()), 0);
  EXPECT_NO_THROW(Scan(130));
  EXPECT_NE(IndexOf(130), AdviceList::cNoIndex);
  // The action is read again, finds its file gone and takes the file's entries with it.
  EXPECT_ANY_THROW(Scan(131));
  EXPECT_EQ(IndexOf(130), AdviceList::cNoIndex);
}

TEST_F(ActionStartTest, TheScanWalksTheListAcrossCalls) {
  MakeActions({{160, "Activate-When: false\r\n", "// x"},
               {161, "Activate-When: false\r\n", "// x"},
               {162, cOwnContext, "// x"},
               {163, cOwnContext, "// x", "", true}});
  ActionManager& actions = ActionManager::The();
  // An unknown id walks all of it and starts nothing.
  Scan(999);
  EXPECT_FALSE(actions.IsActiveAction());
  EXPECT_EQ(actions.ScanCursor(), 0u);
  EXPECT_FALSE(actions.UrgentOnly());
  // A budget of 0 looks at one entry per call.
  TimeInterval none;
  actions.DoWork(0, none);
  EXPECT_EQ(actions.ScanCursor(), 1u);
  actions.DoWork(0, none);
  EXPECT_EQ(actions.ScanCursor(), 2u);
  // The urgent pass first: 163 is urgent (and refused with 205), 162 waits for it.
  actions.SetScanForHighPriorityActions();
  Scan();
  EXPECT_FALSE(actions.IsActiveAction());
  EXPECT_EQ(Code(163), std::make_pair(true, 205));
  EXPECT_EQ(Code(162), std::make_pair(true, 0));
  // Then all: the refusals of 160 and 161 and the start of 162 in the same call.
  Scan();
  ASSERT_TRUE(actions.IsActiveAction());
  EXPECT_EQ(actions.GetActiveAction()->ActionId(), 162u);
  EXPECT_EQ(Code(160), std::make_pair(true, 201));
}

}  // namespace

namespace {

int pulses = 0;
void CountPulse() { ++pulses; }

TEST_F(ActionStartTest, TheEngineReadsTheRunningActionsRecordAtItsOffsets) {
  MakeActions({{170, cOwnContext + "Action-Parameter: \"target\" = \"a%20b\"\r\n", "// one\r\n// two\r\n"}});
  Scan(170);
  ASSERT_TRUE(ActionManager::The().IsActiveAction());
  InspectorActionData record;
  std::memset(&record, 0xEE, sizeof record);
  ASSERT_TRUE(ActionManager::GetActiveActionData(&record));
  AdviceList::TheAdviceList().FlushDirty(*site);
  const std::string bytes = scratch / "record";
  ASSERT_TRUE(test_support::WriteWholeFile(bytes, std::string(reinterpret_cast<const char*>(&record), 80)));
  const unsigned long index = IndexOf(170);
  const std::string notationFile = AdviceList::TheAdviceList()[index].file->GetNotationFileLocation().FullPathName();
  // The record's fields by struct, beside the same fields of the stored notation.
  const std::string compared = peer_process::RunCapture(std::string(VYR_PYTHON) + " -c " + peer_process::ShellQuote(R"(
import json, struct, subprocess, sys
f = struct.unpack("=B3xIqqBBBBHHH6xqH6xqqBB2xI", open(sys.argv[1], "rb").read())
records = json.loads(subprocess.run([sys.executable, sys.argv[2], "unpack", sys.argv[3]], check=True,
                                    capture_output=True).stdout)
n = [r for r in records if r["id"] == 170][0]
print(f[0], f[1] == n["id"], f[6] == n["status"], f[9] == n["runCount"], f[10] == n["scriptLine"],
      f[11] == n["startTime"], f[15], f[16], f[17])
)") + " " + peer_process::ShellQuote(bytes) + " " + peer_process::ShellQuote(test_support::RecordScript()) +
                                                        " " + peer_process::ShellQuote(notationFile));
  EXPECT_EQ(compared, "1 True True True True True 0 1 5\n");  // relevant; not pending; running; origin 5
  const char* value = nullptr;
  unsigned long length = 0;
  ASSERT_NE(record.parameterLookup, nullptr);
  ASSERT_TRUE(record.parameterLookup("target", &value, &length));
  EXPECT_EQ(std::string(value, length), "a b");
  EXPECT_FALSE(record.parameterLookup("targe", &value, &length));
}

TEST_F(ActionStartTest, ARepeatedLookupByIdAnswersWithoutASearch) {
  std::vector<ActionSpec> actions;
  for (uint32_t id = 180; id < 194; ++id) actions.push_back({id, cOwnContext, "// x"});
  MakeActions(actions);
  InspectorActionData record{};
  pulses = 0;
  ASSERT_TRUE(ActionManager::GetActionDataById(180, &record, CountPulse));  // the list's first: all 14 looked at
  EXPECT_EQ(record.id, 180u);
  EXPECT_EQ(record.isActive, 0);
  EXPECT_EQ(pulses, 1);
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(ActionManager::GetActionDataById(180, &record, CountPulse));
  EXPECT_EQ(pulses, 1);  // remembered: no search, no pulse
  EXPECT_FALSE(ActionManager::GetActionDataById(999, &record, CountPulse));
  EXPECT_EQ(pulses, 2);  // 14 more entries: the count reaches 12 again after 10 of them
  EXPECT_FALSE(ActionManager::GetActionDataById(1, nullptr, CountPulse));
}

}  // namespace

namespace {

TEST_F(ActionStartTest, RemovingEntriesEmptiesThePendingListAndStopsAnActionThatLosesItsOwn) {
  MakeActions({{190, cOwnContext, "// one\r\n// two\r\n"}, {191, cOwnContext, "// x"}});
  ActionManager& actions = ActionManager::The();
  const unsigned long count = AdviceList::TheAdviceList().Count();
  actions.AddToDownloadPendingList(7, TimeInterval::Second());
  actions.RemoveAdviceIndices(count, count + 3);  // past the list: no site to ask
  EXPECT_TRUE(actions.IsDownloadPending(7));
  Scan(191);
  ASSERT_TRUE(actions.IsActiveAction());
  const unsigned long own = IndexOf(191);
  actions.RemoveAdviceIndices(0, 1);  // before it: the action moves down
  EXPECT_FALSE(actions.IsDownloadPending(7));
  ASSERT_TRUE(actions.IsActiveAction());
  EXPECT_EQ(actions.GetActiveAction()->AdviceIndex(), own - 1);
  actions.RemoveAdviceIndices(own - 1, own);  // its own entry
  EXPECT_FALSE(actions.IsActiveAction());
  EXPECT_EQ(actions.CreateDeleteCount(), 2u);
}

TEST_F(ActionStartTest, AnEmptyListEndsTheScanAtOnce) {
  ActionManager& actions = ActionManager::The();
  EXPECT_TRUE(actions.UrgentOnly());
  Scan();
  EXPECT_FALSE(actions.IsActiveAction());
  EXPECT_EQ(actions.ScanCursor(), 0u);
  EXPECT_FALSE(actions.UrgentOnly());
}

}  // namespace

namespace {

// The gather the hook deferred while the action ran is asked for the action's own site
// once the action goes, and only when it was asked for.
TEST_F(ActionStartTest, ARetiredActionGathersItsSiteOnlyWhenAskedTo) {
  MakeActions({{195, cOwnContext, "// one\r\n"}});
  ActionManager& actions = ActionManager::The();
  ControlManager& control = ControlManager::The();
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    control.SetGatherSelectedPending(false);
    Scan(195);
    ASSERT_TRUE(actions.IsActiveAction());
    if (asked) actions.GatherAfterAction();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(control.GetGatherSelectedPending(), asked);
    EXPECT_FALSE(actions.GatherAfterActionRequested());
  }
}

}  // namespace

namespace {

// The dialog with a console user (the test's own, from a utmp fixture), answered by the
// prompt recorder at the prompt program's path: a cancel ends the run before any line,
// an OK lets the script run.
TEST_F(ActionStartTest, TheDialogsAnswerDecidesWhetherTheScriptRuns) {
  const std::string user = test_support::OwnUserName();
  ASSERT_FALSE(user.empty());
  const std::string utmp = scratch / "console-utmp", sockets = scratch / "x11", work = scratch / "prompt";
  const std::string prompt = work + "/prompt";
  ASSERT_TRUE(test_support::MakeUtmpFile(utmp, {{test_support::cUtmpUserProcess, user, "console"}}));
  ASSERT_EQ(mkdir(sockets.c_str(), 0700), 0);
  ASSERT_TRUE(test_support::WriteWholeFile(sockets + "/X0", ""));
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  const std::string recorder =
      test_support::ReadWholeFile(std::string(VYR_SOURCE_DIR) + "/tests/VYRClient/Actions/prompt_recorder.py");
  ASSERT_TRUE(test_support::WriteWholeFile(prompt, std::string("#!") + VYR_PYTHON + "\n" + recorder));
  ASSERT_EQ(chmod(prompt.c_str(), 0700), 0);
  test_support::ScopedVariable console(cUtmpPathVariable, utmp);
  test_support::ScopedVariable program(cPromptProgramPathVariable, prompt);
  test_support::ScopedVariable display(cXSocketFolderVariable, sockets);

  MakeActions({{196, cOwnContext + "Action-UI-1: 1,0,1,More text\r\n", "// one\r\n"}});
  struct Case {
    const char* reply;
    int scriptLine;
  };
  for (const Case& c : {Case{"CANCEL\\n", 0}, Case{"OK\\n", 2}}) {
    SCOPED_TRACE(c.reply);
    ASSERT_TRUE(
        test_support::WriteWholeFile(work + "/script.json", std::string("{\"pieces\": [[\"") + c.reply + "\", 0]]}"));
    for (const char* name : {"started", "request", "environment", "arguments", "done"})
      std::remove((work + "/" + name).c_str());
    Scan(196);
    ASSERT_TRUE(ActionManager::The().IsActiveAction());
    EXPECT_TRUE(ActionManager::The().GetActiveAction()->HasActionUI());
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Code(196), std::make_pair(false, 0));
    EXPECT_EQ(Run(196).scriptLine, c.scriptLine);
    const auto until = std::chrono::steady_clock::now() + cRunLimit;
    while (ActionUI::WorkersRunning() != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(ActionUI::WorkersRunning(), 0u);
  }
}

}  // namespace

namespace {

// No test of this program gives the download manager a storage folder.
TEST_F(ActionStartTest, ADownloadManagerWithoutAFolderFailsTheActionWith215) {
  MakeActions({{197, cOwnContext + "Action-Requires-Downloads: 1\r\n", "// one\r\n"}});
  Scan(197);
  ASSERT_TRUE(ActionManager::The().IsActiveAction());  // the failed form, so its end is recorded
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Code(197), std::make_pair(true, 215));
  EXPECT_EQ(Run(197).endLine, 0);
}

}  // namespace

namespace {

TEST_F(ActionStartTest, TheLockHoldsForOtherSitesUntilItsEnd) {
  site = MakeSite("actionsite", true);
  Site* content = MakeSite("content");
  ASSERT_NE(site, nullptr);
  ASSERT_NE(content, nullptr);
  // RFC 822 dates by Python, a day either side of now.
  const std::vector<std::string> dates = peer_process::SplitLines(
      peer_process::RunPython("import email.utils, time\n"
                              "print(email.utils.formatdate(time.time() + 86400).replace('-0000', '+0000'))\n"
                              "print(email.utils.formatdate(time.time() - 86400).replace('-0000', '+0000'))\n"));
  ASSERT_EQ(dates.size(), 2u);
  struct Case {
    std::string state;
    bool inForce;
  };
  const Case cases[] = {{"", false}, {"true", true}, {"false", false}, {dates[0], true}, {dates[1], false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    WriteSettings(client_test::SettingsText({}, {{"__LockState", c.state, ""}}));
    EXPECT_EQ(ActionLockInForce(content), c.inForce);
    EXPECT_FALSE(ActionLockInForce(site));  // never for an action site
  }
  WriteSettings(client_test::SettingsText({}, {{"__LockState", "true", ""}}));
  OptionsManager::The().SetActionLockOmitSite(cContentSiteUrl);
  EXPECT_FALSE(ActionLockInForce(content));
  OptionsManager::The().ResetActionLockOmit();
  EXPECT_TRUE(ActionLockInForce(content));
}

}  // namespace
