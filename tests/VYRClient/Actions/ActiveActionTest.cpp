// The running action: action scripts run line by line through the interpreter, inline
// shell scripts written to a private file and run as a child, the failure form, and the
// notation each leaves (read back by notation_records.py where the record matters).
#include "VYRClient/Actions/ActiveAction.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "Platform/Universe/Files/TemporaryFolder.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/Notation.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Process/ControlManager.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/EvaluationFixture.h"

namespace {

const MIMEType cActionScript = MIMEType::Lookup(MIMEMajorType::cApplication, ConstData("x-sorvel-windows-shell"));
const MIMEType cInlineScript = MIMEType::Lookup(MIMEMajorType::cApplication, ConstData("x-sh"));
// Bounds one RunToEnd call, so a hung action fails its test instead of blocking the run.
constexpr auto cRunLimit = std::chrono::seconds(60);

class ActiveActionTest : public client_test::EvaluationFixture {
protected:
  // Leaves exactly one entry in the advice list, so index 0 names the plain message that Make and
  // State work on. The count is asserted because leftover entries would shift that index.
  void SetUp() override {
    EvaluationFixture::SetUp();
    site = MakeSite("actionsite", true);
    ASSERT_NE(site, nullptr);
    const std::string path = std::string(site->siteFolder.FullPathName()) + "/plain.adv";
    test_support::MakeContentFile("plain", path);
    file = site->AddMessageFile(FileLocation(path.c_str()));
    ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    ASSERT_EQ(AdviceList::TheAdviceList().Count(), 1u);
  }
  // A stop request set through ControlManager would outlast a test whose failed assertion skipped
  // its own reset, so it is cleared here too.
  void TearDown() override {
    ControlManager::ResetForTests();
    EvaluationFixture::TearDown();
  }

  // Builds action 77 on advice index 0. The type decides whether the script goes to the
  // interpreter or to a child shell.
  std::unique_ptr<ActiveAction> Make(const std::string& script, MIMEType type) {
    return std::make_unique<ActiveAction>(
        77, 0, ConstData(script.data(), script.size()), type, site, 1234, false, ConstData(), false, false, Stringy(),
        std::make_unique<ActionParameterTable>(), DownloadConfiguration(), Stringy("Subject"));
  }
  // DoWork until the action reports that it has finished, within a generous bound.
  static bool RunToEnd(ActiveAction& action) {
    const auto until = std::chrono::steady_clock::now() + cRunLimit;
    TimeInterval budget = TimeInterval::Second();
    while (!action.Finished() && std::chrono::steady_clock::now() < until) {
      action.DoWork(budget);
      // The pause gives a child process time to get on between polls; the pass that finishes the
      // action returns without it.
      if (!action.Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return action.Finished();
  }
  static EvaluationState State() {
    NotationReference notation(AdviceList::TheAdviceList()[0]);
    return notation->state;
  }
  // The first record's evaluation fields as notation_records.py reads the written file.
  std::string StoredRun() {
    // The script below reads the written file, not memory, so a changed record has to be flushed
    // first.
    AdviceList::TheAdviceList().FlushDirty(*site);
    // Prints six fields of the first record: the stopped bit, status, run count, script line, end
    // line, and 1 when the start is not after the end. The newline from print stays in the
    // captured text, so expected strings end with one.
    return peer_process::RunCapture(std::string(VYR_PYTHON) + " -c " + peer_process::ShellQuote(R"(
import json, subprocess, sys
r = json.loads(subprocess.run([sys.executable, sys.argv[1], "unpack", sys.argv[2]], check=True,
                              capture_output=True).stdout)[0]
print(r["actionFlags"] & 1, r["status"], r["runCount"], r["scriptLine"], r["endLine"], int(r["startTime"] <= r["endTime"]))
)") + " " + peer_process::ShellQuote(test_support::RecordScript()) +
                                    " " + peer_process::ShellQuote(file->GetNotationFileLocation().FullPathName()));
  }

  Site* site = nullptr;
  MessageFile* file = nullptr;
};

TEST_F(ActiveActionTest, AScriptLeavesTheLineItReachedInTheNotation) {
  struct Case {
    const char* what;
    const char* script;
    const char* stored;  // stopped, status, run count, script line, end line, start <= end
  };
  // The script line ends one past the last counted line: three commands give 4, and blank lines do
  // not count, so the six lines of the second script also give 4. An unknown command or a false
  // continue if leaves it at 2, with status 0 and the stopped bit clear.
  const Case cases[] = {
      {"three lines that succeed", "// one\r\n// two\r\n// three\r\n", "0 0 1 4 4 1\n"},
      {"blank lines between commands", "// one\r\n\r\n\r\n// two\r\n\r\n// three", "0 0 1 4 4 1\n"},
      {"a second line that names no command", "// one\r\nno such command here\r\n// three\r\n", "0 0 1 2 2 1\n"},
      {"a false continue if", "// one\r\ncontinue if {false}\r\n// three\r\n", "0 0 1 2 2 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The cases share one notation, and each expects a run count of 1, so the state starts
      // blank. The block releases the reference before the action is made.
      NotationReference notation(AdviceList::TheAdviceList()[0]);
      notation.Set()->state = EvaluationState();
    }
    std::unique_ptr<ActiveAction> action = Make(c.script, cActionScript);
    EXPECT_EQ(State().actionFlags & EvaluationState::cStopped, 0);
    ASSERT_TRUE(RunToEnd(*action));
    // The record is read after the action is destroyed, so it shows what the action leaves behind.
    action.reset();
    EXPECT_EQ(StoredRun(), c.stored);
  }
}

TEST_F(ActiveActionTest, AStopRequestBetweenLinesEndsTheCallAndTheNextCallGoesOn) {
  std::unique_ptr<ActiveAction> action = Make("// one\r\n// two\r\n// three\r\n", cActionScript);
  ControlManager::SetStopRequest();
  TimeInterval budget;
  action->DoWork(budget);
  EXPECT_EQ(State().scriptLine, 1);
  EXPECT_FALSE(action->Finished());
  action->DoWork(budget);
  EXPECT_EQ(State().scriptLine, 2);
  ControlManager::ResetForTests();
  ASSERT_TRUE(RunToEnd(*action));
  EXPECT_EQ(State().scriptLine, 4);
}

TEST_F(ActiveActionTest, AnInlineScriptRunsFromAPrivateFileThatGoesWithTheAction) {
  // Names the old guessed scheme would have taken: they must stay as they are.
  const std::string temporary = GetTemporaryFolder().FullPathName();
  ASSERT_EQ(temporary.rfind(storage, 0), 0u);  // the test's own folder
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(test_support::WriteWholeFile(temporary + "/__vyr" + std::to_string(i), "planted " + std::to_string(i)));
  const std::string seen = scratch / "seen";
  // Writes the script's own mode and then its own path to the seen file. The first line ends in
  // CRLF; if the \r reached the written file, the system would look for an interpreter with \r in
  // its name and the run would fail.
  const std::string script = "#!/bin/sh\r\nstat -c %a \"$0\" > '" + seen + "'; echo \"$0\" >> '" + seen + "'\n";
  std::unique_ptr<ActiveAction> action = Make(script, cInlineScript);
  ASSERT_TRUE(RunToEnd(*action));
  const std::string output = test_support::ReadWholeFile(seen);
  ASSERT_EQ(output.substr(0, 4), "700\n");
  // Drops the four characters of "700\n" in front and echo's newline at the end, five in all.
  const std::string scriptPath = output.substr(4, output.size() - 5);
  EXPECT_EQ(scriptPath.rfind(temporary + "/__vyr", 0), 0u) << scriptPath;
  EXPECT_EQ(State().scriptLine, 4);  // two lines and a final break: three, then one past
  action.reset();
  struct stat info;
  EXPECT_NE(stat(scriptPath.c_str(), &info), 0);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(test_support::ReadWholeFile(temporary + "/__vyr" + std::to_string(i)), "planted " + std::to_string(i));
  EXPECT_EQ(StoredRun(), "0 0 1 4 4 1\n");
}

TEST_F(ActiveActionTest, AnActionThatFailedBeforeItStartedEndsStoppedWithItsCode) {
  auto action = std::make_unique<ActiveAction>(77, 0, static_cast<unsigned char>(213), site);
  EXPECT_EQ(State().status, 0);
  ASSERT_TRUE(RunToEnd(*action));
  action.reset();
  EXPECT_EQ(StoredRun(), "1 213 1 0 0 1\n");
}

TEST_F(ActiveActionTest, IndexRemovalMovesTheIndexOrReportsTheActionsOwnEntry) {
  struct Case {
    unsigned long first, last;
    bool own;
    unsigned long indexAfter;
  };
  // The range includes first but not last. From index 5, removing 0..5 takes five entries before
  // it and gives 0, removing 1..3 takes two and gives 3, and 10..12 lies behind it. When the range
  // covers 5 the call returns true and leaves the index as it was.
  const Case cases[] = {{10, 12, false, 5}, {3, 6, true, 5}, {5, 6, true, 5}, {0, 5, false, 0}, {1, 3, false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    ActiveAction action(77, 5, static_cast<unsigned char>(213), site);
    EXPECT_EQ(action.RemoveAdviceIndices(c.first, c.last), c.own);
    EXPECT_EQ(action.AdviceIndex(), c.indexAfter);
  }
}

TEST(ActiveActionQuote, QuotesForTheShell) {
  struct Case {
    const char* text;
    const char* quoted;
  };
  // A single quote cannot stand inside single quotes, so the quoted text is closed, the quote is
  // added in double quotes, and the text is reopened. Empty text becomes '' so that it remains an
  // argument.
  const Case cases[] = {
      {"", "''"}, {"plain text", "'plain text'"}, {"it's", "'it'\"'\"'s'"}, {"$(x) `y`", "'$(x) `y`'"}};
  for (const Case& c : cases) {
    const Stringy quoted = ActiveAction::ShellQuote(Stringy(c.text));
    EXPECT_STREQ(quoted.GetText(), c.quoted);
    // The shell itself reads it back as the text.
    EXPECT_EQ(peer_process::RunCapture(std::string("printf %s ") + quoted.GetText()), c.text);
  }
}

}  // namespace

namespace {

TEST_F(ActiveActionTest, AnInlineScriptThatCannotBeStartedIsTracedAndTheActionEnds) {
  WriteSettingsWithTrace({});
  // Unlike execvp, execv does not fall back to a shell for a text file without an interpreter
  // line, so this script cannot start.
  std::unique_ptr<ActiveAction> action = Make("no interpreter line\r\n", cInlineScript);
  ASSERT_TRUE(RunToEnd(*action));
  EXPECT_EQ(TraceCount("ActionDebugMessage (action 77 ) wait for script command failure: execv() returned."), 1u);
  // One line and a final break count as two, and the end is one past them.
  EXPECT_EQ(State().scriptLine, 3);
}

}  // namespace
