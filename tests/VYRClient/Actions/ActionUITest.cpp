// The action dialog's worker against a Python recorder at the prompt program's path (and
// once against the built prompt program on a private Xvfb), with the console user taken
// from a utmp fixture: the test's own user on "console".
#include "VYRClient/Actions/ActionUI.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/System/ConsoleUser.h"
#include "Platform/Universe/Foundation/SystemUtilities.h"
#include "tests/TestSupport/ChildProcess.h"
#include "tests/TestSupport/UtmpFixture.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/TestSupport/XServer.h"
#include "tests/VYRClient/ClientFixture.h"

namespace {

using namespace std::chrono_literals;
using test_support::cUtmpUserProcess;
using test_support::ReadWholeFile;
using test_support::ScopedVariable;
using test_support::UtmpRecord;
using test_support::WriteWholeFile;

// Bounds that only a failing test reaches.
constexpr auto cAnswerTimeout = 60s;
// Text, not a number, because it goes to the window tool as a command argument. It stays below
// cToolTimeout, the limit on the whole command.
constexpr auto cWindowSeconds = "20";
constexpr auto cToolTimeout = 30s;

// Polls every 5 ms. The condition is tested before the clock, so it is tested at least once, even
// with a timeout of 0, and a condition that comes true during the last sleep still counts.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout = cAnswerTimeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A recorder script that writes the pieces in turn, each after its delay in seconds.
std::string PiecesScript(const std::vector<std::pair<std::string, double>>& pieces) {
  // One piece {"OK\n", 0} gives {"pieces": [["OK\n", 0.000000]]}, with the line feed written as
  // backslash and n, since a JSON string may not hold a raw one. No pieces give an empty list.
  std::string json = "{\"pieces\": [";
  for (const auto& [text, delay] : pieces) {
    // The text ends in '[' only before the first piece; after a piece it ends in ']', so the comma
    // falls between pieces and never before the first.
    if (json.back() != '[') json += ", ";
    json += "[\"";
    for (char c : text) {
      if (c == '\n')
        json += "\\n";
      else if (c == '"' || c == '\\')
        json += std::string("\\") + c;
      else
        json += c;
    }
    json += "\", " + std::to_string(delay) + "]";
  }
  return json + "]}";
}

// Escapes quotes and backslashes only, so the text must hold no line feeds or other control
// characters.
std::string JsonText(const std::string& text) {
  std::string json = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') json += '\\';
    json += c;
  }
  return json + "\"";
}

// A recorder script that runs the built prompt program with the given environment.
std::string RunScript(const std::vector<std::string>& environment) {
  std::string json = "{\"run\": [" + JsonText(XVYRAGENTUI_PATH) + "], \"environment\": {";
  for (const std::string& variable : environment) {
    // The first '=' divides name from value, so a value may hold more of them. Each entry must
    // have one.
    size_t equals = variable.find('=');
    if (json.back() != '{') json += ", ";
    json += JsonText(variable.substr(0, equals)) + ": " + JsonText(variable.substr(equals + 1));
  }
  return json + "}}";
}

// A separator at the end adds no empty part: "A=1" and "B=2", each ended by a NUL, give two parts.
// Empty parts between two separators are kept, and empty input gives none.
std::vector<std::string> Split(const std::string& bytes, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find(separator, start);
    if (end == std::string::npos) end = bytes.size();
    parts.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool Answered(const ActionUI& dialog) { return dialog.GetOKToContinue() || dialog.GetCancelled(); }

class ActionUITest : public client_test::ClientFixture {
protected:
  void SetUp() override {
    ClientFixture::SetUp();
    WriteSettingsWithTrace({});
    // The work folder comes first: the socket folder, the utmp file and the prompt program all lie
    // inside it.
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(sockets.c_str(), 0700), 0);
    // A plain file is enough here, as only the entry's name matters: X0 leads to the DISPLAY=:0.0
    // that the request test expects.
    ASSERT_TRUE(WriteWholeFile(sockets + "/X0", ""));
    user = test_support::OwnUserName();
    ASSERT_FALSE(user.empty());
    ASSERT_TRUE(test_support::MakeUtmpFile(utmp, {{cUtmpUserProcess, user, "console"}}));
    variables.push_back(std::make_unique<ScopedVariable>(cUtmpPathVariable, utmp));
    variables.push_back(std::make_unique<ScopedVariable>(cPromptProgramPathVariable, prompt));
    variables.push_back(std::make_unique<ScopedVariable>(cXSocketFolderVariable, sockets));
  }

  void TearDown() override {
    // No worker of this test may write the trace once the next test has changed it.
    EXPECT_TRUE(WaitFor([] { return ActionUI::WorkersRunning() == 0; })) << "a dialog worker did not end";
    // Only after the workers have ended, so that no worker is still talking to a recorder that
    // gets stopped here.
    EndRecorder();
    // The variables name paths under the fixture's scratch folder, so their scopes end before the
    // base class tears down.
    variables.clear();
    ClientFixture::TearDown();
  }

  // Puts the recorder at the prompt program's path with its script.
  void InstallRecorder(const std::string& script) {
    // The source gets an interpreter line in front and execute permission below, so the worker can
    // start it by path like the real program. Its script lies beside it in the work folder.
    std::string source = ReadWholeFile(std::string(VYR_SOURCE_DIR) + "/tests/VYRClient/Actions/prompt_recorder.py");
    ASSERT_FALSE(source.empty());
    ASSERT_TRUE(WriteWholeFile(prompt, std::string("#!") + VYR_PYTHON + "\n" + source));
    ASSERT_EQ(chmod(prompt.c_str(), 0700), 0);
    ASSERT_TRUE(WriteWholeFile(work + "/script.json", script));
  }

  // Clears what the recorder wrote, for another dialog in the same test.
  void ForgetRecords() {
    // Must come before the unlinks: the recorder's process id is read from the "started" file,
    // which the loop removes. The program and script.json stay, so the next dialog can use them
    // again.
    EndRecorder();
    for (const char* name : {"started", "request", "environment", "arguments", "reply", "done"})
      unlink(Record(name).c_str());
  }

  std::string Record(const char* name) const { return work + "/" + name; }
  bool Recorded(const char* name) const { return access(Record(name).c_str(), F_OK) == 0; }
  std::string Trace() const { return ReadWholeFile(trace); }

  // Waits for the dialog's answer and then for its worker's end.
  void WaitForAnswer(const ActionUI& dialog) {
    // The answer can be visible while the worker is still finishing. The second wait makes sure
    // that the trace and the records are complete when a test reads them.
    ASSERT_TRUE(WaitFor([&] { return Answered(dialog); })) << "no answer";
    ASSERT_TRUE(WaitFor([] { return ActionUI::WorkersRunning() == 0; }));
  }

  // The recorder is a child of this process and nobody else reaps it here.
  void EndRecorder() {
    std::string started;
    // No file or an empty one means there is no process id to wait for, as in the tests where no
    // program starts.
    if (!ReadWholeFile(Record("started"), started) || started.empty()) return;
    pid_t pid = static_cast<pid_t>(std::stol(started));
    // With WNOHANG a result of 0 means the child still runs. If it has ended, this call reaps it
    // and no signal is sent, so a process id that has been given up is never signalled.
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGTERM);
      // Blocks until the child is gone, so no zombie is left and it can write no more records.
      waitpid(pid, nullptr, 0);
    }
  }

  std::string user;
  // Members are initialised in the order they are declared, so work must stay ahead of the three
  // paths built from it.
  const std::string work = scratch / "dialog";
  const std::string prompt = work + "/XVYRAgentUI";
  const std::string sockets = work + "/x11-unix";
  const std::string utmp = work + "/utmp";
  std::vector<std::unique_ptr<ScopedVariable>> variables;
};

TEST_F(ActionUITest, SendsTheRequestWithTheTwoVariablesOnly) {
  struct Case {
    const char* name;
    bool cancel, preview;
    const char* title;
    const char* introduction;
    // Each text follows its byte count and a line feed, and the next keyword comes straight after
    // the text's last byte, hence "Patch 7MESSAGE:16".
    std::string request;
  };
  // The counts are taken after line ends become single line feeds: the action text is 18 bytes
  // with CR LF but is sent as 16 (9 + 7). An empty title is replaced by a default of 23 bytes. The
  // preview text goes out only when preview is allowed.
  const std::vector<Case> cases = {
      {"preview and cancel", true, true, "Patch 7", "Install patch 7?",
       "ACTIONUI:PREVIEW:CANCEL\nTITLE:7\nPatch 7MESSAGE:16\nInstall patch 7?ACTIONPREVIEW:16\ncopy a b\nwait c\n"},
      {"neither", false, false, "Patch 7", "Install patch 7?",
       "ACTIONUI\nTITLE:7\nPatch 7MESSAGE:16\nInstall patch 7?"},
      {"cancel only", true, false, "Patch 7", "Install patch 7?",
       "ACTIONUI:CANCEL\nTITLE:7\nPatch 7MESSAGE:16\nInstall patch 7?"},
      {"preview only", false, true, "Patch 7", "Install patch 7?",
       "ACTIONUI:PREVIEW\nTITLE:7\nPatch 7MESSAGE:16\nInstall patch 7?ACTIONPREVIEW:16\ncopy a b\nwait c\n"},
      {"no title", false, false, "", "Go?", "ACTIONUI\nTITLE:23\nVYRAgent Action MessageMESSAGE:3\nGo?"},
      {"CR LF title, lone CR message", false, false, "First\r\nSecond\r\n", "One\rTwo",
       "ACTIONUI\nTITLE:13\nFirst\nSecond\nMESSAGE:7\nOne\nTwo"},
  };
  InstallRecorder(PiecesScript({{"OK\n", 0}}));
  // Compared as a whole list, so a third variable or another order fails the test too.
  const std::vector<std::string> environment = {"DISPLAY=:0.0",
                                                "XAUTHORITY=" + test_support::OwnHomeFolder() + "/.Xauthority"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetRecords();
    // The "more" text appears in no expected request: it is kept by the dialog but not sent to the
    // prompt.
    ActionUI dialog(c.introduction, "copy a b\r\nwait c\r\n", "more", c.cancel, c.preview, c.title);
    WaitForAnswer(dialog);
    EXPECT_TRUE(dialog.GetOKToContinue());
    EXPECT_EQ(ReadWholeFile(Record("request")), c.request);
    EXPECT_EQ(Split(ReadWholeFile(Record("environment")), '\0'), environment);
    EXPECT_EQ(ReadWholeFile(Record("arguments")), "0");
  }
}

TEST_F(ActionUITest, TheReplyGivesTheAnswer) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, double>> pieces;
    bool cancel;
    bool cancelled;
    const char* debugLine;
  };
  const std::vector<Case> cases = {
      {"OK", {{"OK\n", 0}}, true, false, "child returned \"OK\"."},
      {"CANCEL", {{"CANCEL\n", 0}}, true, true, "child returned \"CANCEL\"."},
      {"CLOSED with cancel", {{"CLOSED\n", 0}}, true, true, "child returned \"CLOSED\"."},
      {"CLOSED without cancel", {{"CLOSED\n", 0}}, false, false, "child returned \"CLOSED\"."},
      {"noise, then the end",
       {{"Warning: cannot find font\n", 0}, {"still here\n", 0.2}},
       true,
       false,
       "child did not return \"OK\", \"CANCEL\", or \"CLOSED\"."},
      {"nothing at all", {}, true, false, "child did not return \"OK\", \"CANCEL\", or \"CLOSED\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetRecords();
    WriteSettingsWithTrace({});  // a fresh trace for each
    // Several cases expect the same trace line, so one left by an earlier case would satisfy the
    // search below.
    unlink(trace.c_str());
    InstallRecorder(PiecesScript(c.pieces));
    ActionUI dialog("Install?", "", "", c.cancel, false, "Update");
    WaitForAnswer(dialog);
    EXPECT_EQ(dialog.GetCancelled(), c.cancelled);
    EXPECT_EQ(dialog.GetOKToContinue(), !c.cancelled);
    EXPECT_NE(Trace().find(c.debugLine), std::string::npos) << Trace();
    // Both setters report whether the action may go on, and still do so after the worker has
    // ended.
    EXPECT_EQ(dialog.SetMessage("downloading"), !c.cancelled);
    EXPECT_EQ(dialog.SetProgressAmount(10), !c.cancelled);
  }
}

TEST_F(ActionUITest, WithoutAConsoleDialogTheActionRunsAndNoProgramStarts) {
  struct Case {
    const char* name;
    std::vector<UtmpRecord> records;
    std::vector<std::string> sockets;  // replace the X0 entry
  };
  const std::string own = test_support::OwnUserName();
  const std::vector<Case> cases = {
      {"no X0 socket", {{cUtmpUserProcess, own, "console"}}, {"X1"}},
      {"a user on pts/1 only", {{cUtmpUserProcess, own, "pts/1"}}, {"X0"}},
      {"an unknown user on the console", {{cUtmpUserProcess, "vyr-no-such-user", "console"}}, {"X0"}},
  };
  // Would answer CANCEL if it were started, and every case allows a cancel, so an OK here cannot
  // have come from the program.
  InstallRecorder(PiecesScript({{"CANCEL\n", 0}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index, from the pointer difference, gives each case a folder of its own
    // (sockets-0, sockets-1, sockets-2); mkdir would fail on one that exists.
    std::string folder = work + "/sockets-" + std::to_string(&c - cases.data());
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& entry : c.sockets) ASSERT_TRUE(WriteWholeFile(folder + "/" + entry, ""));
    // Replaces the folder set by SetUp for this case only. It is declared before the dialog and so
    // outlives it.
    ScopedVariable socketFolder(cXSocketFolderVariable, folder);
    ASSERT_TRUE(test_support::MakeUtmpFile(utmp, c.records));
    ActionUI dialog("Install?", "", "", true, true, "Update");
    WaitForAnswer(dialog);
    EXPECT_TRUE(dialog.GetOKToContinue());
    EXPECT_FALSE(dialog.GetCancelled());
    EXPECT_FALSE(Recorded("started"));
  }
}

TEST_F(ActionUITest, AMissingPromptProgramLetsTheActionRun) {
  // No recorder is installed, so nothing lies at the prompt program's path.
  ActionUI dialog("Install?", "", "", true, true, "Update");
  WaitForAnswer(dialog);
  EXPECT_TRUE(dialog.GetOKToContinue());
  // The child's own line is no answer.
  EXPECT_NE(Trace().find("child did not return"), std::string::npos) << Trace();
}

TEST_F(ActionUITest, KeepsItsTextsWithLineFeeds) {
  // Null is accepted for the action text and the title. CR LF becomes one line feed, and so does a
  // lone CR.
  ActionUI dialog("a\r\nb\rc", nullptr, "see\r\nalso", true, false, nullptr);
  EXPECT_STREQ(dialog.GetIntroText(), "a\nb\nc");
  EXPECT_STREQ(dialog.GetActionText(), "");
  EXPECT_STREQ(dialog.GetMoreInfoText(), "see\nalso");
  // More info has no flag of its own: it is allowed when its text is not empty, as the last check
  // of this test shows from the other side.
  EXPECT_TRUE(dialog.GetAllowMoreInfo());
  EXPECT_TRUE(dialog.GetAllowCancel());
  EXPECT_FALSE(dialog.GetAllowPreview());
  WaitForAnswer(dialog);  // the recorder is not there: the action goes on
  EXPECT_TRUE(dialog.SetProgressRange(100));
  // Overrides the answer already given, so the setters now tell the action to stop.
  dialog.SetCancelled(true);
  EXPECT_FALSE(dialog.SetMessage("stopped"));
  // This temporary dialog is gone at the end of the statement, perhaps before its worker; TearDown
  // waits for that worker.
  EXPECT_FALSE(ActionUI("", "", "", false, false, "").GetAllowMoreInfo());
}

TEST_F(ActionUITest, ARequestThePromptDoesNotTakeLetsTheActionRun) {
  InstallRecorder("{\"unread\": true}");
  // More than a pipe holds, so the one write cannot end before the program does.
  std::string introduction(1 << 20, 'i');
  ActionUI dialog(introduction.c_str(), "", "", true, false, "Update");
  WaitForAnswer(dialog);
  EXPECT_TRUE(dialog.GetOKToContinue());
  EXPECT_TRUE(Recorded("started"));
  // The write has to come back as an error: by default, SIGPIPE from a pipe without a reader would
  // end the whole test process.
  EXPECT_NE(Trace().find("write to child pipe failed."), std::string::npos) << Trace();
}

// The action is stopped while its dialog is open: the worker goes on alone, gets the
// reply and ends without touching the deleted ActionUI (ASan and TSan watch).
TEST_F(ActionUITest, AWorkerOutlivesItsDeletedDialog) {
  // The one-second delay leaves time to delete the dialog before the reply arrives.
  InstallRecorder(PiecesScript({{"OK\n", 1.0}}));
  auto dialog = std::make_unique<ActionUI>("Install?", "copy a b", "", true, true, "Update");
  // Deleting only after the program has started makes sure the worker is in the middle of its
  // exchange.
  ASSERT_TRUE(WaitFor([&] { return Recorded("started"); }));
  dialog.reset();
  ASSERT_TRUE(WaitFor([&] { return Recorded("done"); }));
  ASSERT_TRUE(WaitFor([] { return ActionUI::WorkersRunning() == 0; }));
  EXPECT_EQ(ReadWholeFile(Record("request")),
            "ACTIONUI:PREVIEW:CANCEL\nTITLE:6\nUpdateMESSAGE:8\nInstall?ACTIONPREVIEW:8\ncopy a b");
  EXPECT_NE(Trace().find("child returned \"OK\"."), std::string::npos) << Trace();
}

// The built prompt program, started through the recorder on the test's own X server.
TEST_F(ActionUITest, ClosingThePromptWindowCancels) {
  XServer server(work);
  REQUIRE_X_SERVER(server);
  // The worker itself passes DISPLAY=:0.0, taken from the X0 entry, so the recorder has to give
  // the prompt program the private server's environment.
  InstallRecorder(RunScript(server.PromptEnvironment()));
  ActionUI dialog("Install the update?", "copy a b", "", true, true, "Update");
  CommandResult found = RunCommand({VYR_PYTHON, XWINDOWS_SCRIPT, "find", "XVYRAgentUI", cWindowSeconds},
                                   server.ToolEnvironment(), cToolTimeout);
  ASSERT_EQ(found.status, 0) << found.errors;
  // The tool's first output line names the window; without a line feed the whole output is taken.
  std::string window = found.output.substr(0, found.output.find('\n'));
  CommandResult deleted =
      RunCommand({VYR_PYTHON, XWINDOWS_SCRIPT, "delete", window}, server.ToolEnvironment(), cToolTimeout);
  ASSERT_EQ(deleted.status, 0) << deleted.errors;
  WaitForAnswer(dialog);
  EXPECT_TRUE(dialog.GetCancelled());
  EXPECT_FALSE(dialog.GetOKToContinue());
  EXPECT_EQ(ReadWholeFile(Record("reply")), "CLOSED\n");
  EXPECT_NE(Trace().find("child returned \"CLOSED\"."), std::string::npos) << Trace();
}

TEST_F(ActionUITest, ThePromptRefusesAnEmptyIntroductionAndTheActionRuns) {
  // The request is refused before any display is opened.
  InstallRecorder(RunScript(SanitizerEnvironment()));
  ActionUI dialog("", "", "", true, false, "Update");
  WaitForAnswer(dialog);
  EXPECT_TRUE(dialog.GetOKToContinue());
  // The empty introduction is still sent, as a count of 0 with no bytes after it.
  EXPECT_EQ(ReadWholeFile(Record("request")), "ACTIONUI:CANCEL\nTITLE:6\nUpdateMESSAGE:0\n");
  // The prompt's error is none of the three known replies, so it is handled like noise and the
  // action runs.
  EXPECT_EQ(ReadWholeFile(Record("reply")), "Error: Bad message\n");
  EXPECT_NE(Trace().find("child did not return"), std::string::npos) << Trace();
}

}  // namespace
