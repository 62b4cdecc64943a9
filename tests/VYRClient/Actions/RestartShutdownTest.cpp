// "restart" and "shutdown" run by the running action, with every outside effect pointed
// at scratch places: the restart, power-off and broadcast commands and the prompt
// program are command_recorder.py, which notes each run (and whether the login-refusal
// file was there at the time) in one events file, so their order shows; the console
// user comes from a utmp fixture and the X server from a scratch socket folder. The
// countdown's one-second pause is made short.
#include "VYRClient/Actions/RestartShutdown.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/System/ConsoleUser.h"
#include "Platform/System/SystemCommands.h"
#include "Platform/Universe/Foundation/SystemUtilities.h"
#include "VYRClient/Actions/ActionShellCommand.h"
#include "VYRClient/Actions/ActiveAction.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Message/MessageFile.h"
#include "tests/TestSupport/ClientLog.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/UtmpFixture.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/EvaluationFixture.h"

namespace {

using namespace std::chrono_literals;
using test_support::ReadWholeFile;
using test_support::ScopedVariable;
using test_support::WriteWholeFile;

const MIMEType cActionScript = MIMEType::Lookup(MIMEMajorType::cApplication, ConstData("x-sorvel-windows-shell"));
// Bounds that only a failing test reaches.
constexpr auto cPatience = 120s;
// The login-refusal text, as the agent's operators know it.
constexpr const char* cAgentNoLoginText = "VYRagent is shutting down or restarting this computer.\n";

// Polls every 2 ms until the condition holds or cPatience has passed. The condition is tried
// first, so one that already holds returns at once. It may also have effects: several callers
// drive the action forward from inside it.
template <class Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + cPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Pauses of the countdown: none, or a short real one for tests that act mid-count.
void NoPause() {}
void ShortPause() { std::this_thread::sleep_for(5ms); }
// Logs the console user out on the third pause.
std::atomic<int> pauses{0};
// The pause hook takes no arguments, so the path reaches it through this global. While it is null
// the hook just counts.
std::string* logoutUtmp = nullptr;
void LogoutOnThirdPause() {
  // The count is atomic because the pauses happen on the countdown's worker thread, while the test
  // thread sets and reads it. Comparing with exactly 3 makes the logout happen once, and the empty
  // record list leaves nobody logged in.
  if (++pauses == 3 && logoutUtmp != nullptr) test_support::MakeUtmpFile(*logoutUtmp, {});
}

// One recorded run as Events returns it. Newlines in the detail and nologin texts arrive as a
// backslash and an n, which is why the expected strings are written with a doubled backslash.
struct Event {
  std::string name;
  std::string detail;   // broadcast: the warning; prompt: the request; commands: their arguments, "|"-joined
  std::string nologin;  // the login-refusal file's text at the time, "<none>" when there was none
};

class RestartShutdownTest : public client_test::EvaluationFixture {
protected:
  // Sets the scene that the tests then vary: the test's own user on the console, an X server, and
  // a prompt that answers OK. The variables point each outside command at the recorder before an
  // action can run.
  void SetUp() override {
    EvaluationFixture::SetUp();
    WriteSettingsWithTrace({});
    Log::ResetForTests();
    site = MakeSite("actionsite", true);
    ASSERT_NE(site, nullptr);
    const std::string path = std::string(site->siteFolder.FullPathName()) + "/plain.adv";
    test_support::MakeContentFile("plain", path);
    file = site->AddMessageFile(FileLocation(path.c_str()));
    ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    messageId = AdviceList::TheAdviceList()[0].id;

    ASSERT_EQ(mkdir(sockets.c_str(), 0700), 0);
    user = test_support::OwnUserName();
    ASSERT_FALSE(user.empty());
    SetConsoleUser(true);
    SetPromptReply("OK\n");
    // The recorder is given the events file and the login-refusal path first; what follows, such
    // as "restart -r now", is the name and the arguments it notes.
    const std::string recorder = std::string(VYR_PYTHON) + " " + VYR_SOURCE_DIR +
                                 "/tests/TestSupport/command_recorder.py " + events + " " + nologin;
    variables.push_back(std::make_unique<ScopedVariable>(cRestartCommandVariable, recorder + " restart -r now"));
    variables.push_back(std::make_unique<ScopedVariable>(cShutdownCommandVariable, recorder + " shutdown -h now"));
    variables.push_back(std::make_unique<ScopedVariable>(cBroadcastCommandVariable, recorder + " broadcast"));
    variables.push_back(std::make_unique<ScopedVariable>(cNoLoginFileVariable, nologin));
    variables.push_back(std::make_unique<ScopedVariable>(cUtmpPathVariable, utmp));
    variables.push_back(std::make_unique<ScopedVariable>(cXSocketFolderVariable, sockets));
    variables.push_back(std::make_unique<ScopedVariable>(cPromptProgramPathVariable, prompt));
    // Without a pause a 900-second countdown needs no real waiting, while its warnings still
    // follow the counted seconds.
    SetCountdownSleep(NoPause);
  }

  // The order matters. Workers may still need the pause hook and the command variables, so they
  // are aborted and waited for before either is withdrawn; a worker that outlived the variables
  // would no longer be bound to the recorder. The wait is an EXPECT, so the rest of the cleanup
  // runs even when it fails.
  void TearDown() override {
    AbortRestartWorkers();
    EXPECT_TRUE(WaitFor([] { return RestartWorkersRunning() == 0; })) << "a restart worker did not end";
    ReapChildren();
    SetCountdownSleep(nullptr);
    ClearRestartShutdownFlags();
    logoutUtmp = nullptr;
    variables.clear();
    Log::ResetForTests();
    EvaluationFixture::TearDown();
  }

  // Rewrites the whole file: false leaves no record at all, and terminal logins that a test wrote
  // earlier are lost too.
  void SetConsoleUser(bool present) {
    std::vector<test_support::UtmpRecord> records;
    if (present) records.push_back({test_support::cUtmpUserProcess, user, "console"});
    ASSERT_TRUE(test_support::MakeUtmpFile(utmp, records));
  }
  // A plain file named X0 in the scratch folder stands for the server's socket.
  void SetXServer(bool running) {
    const std::string socket = sockets + "/X0";
    if (running)
      ASSERT_TRUE(WriteWholeFile(socket, ""));
    else
      unlink(socket.c_str());
  }
  // The prompt program answers every request with the reply.
  void SetPromptReply(const std::string& reply) {
    // Setting a reply also brings the X server up, so a test that wants no server must call
    // SetXServer(false) afterwards.
    SetXServer(true);
    // The reply stands between single quotes in the shell script and so must not contain one.
    ASSERT_TRUE(WriteWholeFile(prompt, "#!/bin/sh\nexec " + std::string(VYR_PYTHON) + " " + VYR_SOURCE_DIR +
                                           "/tests/TestSupport/command_recorder.py " + events + " " + nologin +
                                           " prompt '" + reply + "'\n"));
    ASSERT_EQ(chmod(prompt.c_str(), 0700), 0);
  }

  std::unique_ptr<ActiveAction> Make(const std::string& script) {
    return std::make_unique<ActiveAction>(
        77, 0, ConstData(script.data(), script.size()), cActionScript, site, 1234, false, ConstData(), false, false,
        Stringy(), std::make_unique<ActionParameterTable>(), DownloadConfiguration(), Stringy("Subject"));
  }
  static void Step(ActiveAction& action) {
    TimeInterval budget = TimeInterval::Second();
    action.DoWork(budget);
  }
  static bool RunToEnd(ActiveAction& action) {
    return WaitFor([&] {
      Step(action);
      return action.Finished();
    });
  }
  // Runs the script to its end and waits for every program it started.
  void RunScript(const std::string& script) {
    std::unique_ptr<ActiveAction> action = Make(script);
    ASSERT_TRUE(RunToEnd(*action));
    action.reset();
    // Workers are waited for first, because one that still runs may start another command. Reaping
    // then waits for the recorders, so the events file is complete when the test reads it.
    ASSERT_TRUE(WaitFor([] { return RestartWorkersRunning() == 0; }));
    ReapChildren();
  }
  // The commands are children of this process, which has no reaper of its own here.
  static void ReapChildren() {
    // Blocks for one child after another until waitpid fails with something other than EINTR,
    // normally because no child is left. It collects whichever child ends, so it must not run
    // while other code waits for a child of its own.
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
  }

  std::vector<Event> Events() const {
    // The recorder makes the file when it first runs, so no file means no events.
    if (!Exists(events)) return {};
    // Prints one line per event with three fields parted by tabs. Escaping the newlines keeps a
    // text that contains them on its one line.
    const std::string summary = peer_process::RunCapture(std::string(VYR_PYTHON) + " -c " + peer_process::ShellQuote(R"(
import json, sys
def text(t):
    return "<none>" if t is None else t.replace("\n", "\\n")
for line in open(sys.argv[1]):
    e = json.loads(line)
    detail = {"broadcast": e["file"], "prompt": e.get("request")}.get(e["name"], "|".join(e["args"]))
    print(e["name"] + "\t" + text(detail) + "\t" + text(e["nologin"]))
)") + " " + peer_process::ShellQuote(events));
    std::vector<Event> list;
    for (const std::string& line : peer_process::SplitLines(summary)) {
      // For a line of "restart", a tab, "-r|now" and a tab, a is 7 and b is 14, so the detail is
      // the 6 characters from 8 and the last field starts at 15. Without a first tab, a + 1 wraps
      // to 0 and the check below skips the line.
      const size_t a = line.find('\t'), b = line.find('\t', a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      list.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return list;
  }
  // Each event as "name: detail".
  std::vector<std::string> EventTexts() const {
    std::vector<std::string> texts;
    for (const Event& event : Events()) texts.push_back(event.name + ": " + event.detail);
    return texts;
  }
  std::vector<std::string> CommandLogLines() const {
    std::vector<std::string> lines;
    for (std::string line : peer_process::SplitLines(test_support::ClientLogText())) {
      // A carriage return at the end and spaces in front are cut, so the lines compare equal to
      // plain text that starts with "Command ".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t start = line.find_first_not_of(' ');
      if (start != std::string::npos && line.compare(start, 8, "Command ") == 0) lines.push_back(line.substr(start));
    }
    return lines;
  }
  bool Traced(const std::string& text) const { return ReadWholeFile(trace).find(text) != std::string::npos; }

  Site* site = nullptr;
  MessageFile* file = nullptr;
  uint32_t messageId = 0;
  std::string user;
  const std::string events = scratch / "events.jsonl";
  const std::string nologin = scratch / "nologin";
  const std::string utmp = scratch / "utmp";
  const std::string sockets = scratch / "x-sockets";
  const std::string prompt = scratch / "XVYRAgentUI";
  std::vector<std::unique_ptr<ScopedVariable>> variables;
};

std::string Warning(const std::string& what) { return "broadcast: Your system administrator is " + what + "\\n"; }

TEST_F(RestartShutdownTest, WithNobodyLoggedInTheActionRestartsOnceAtTheScriptsEnd) {
  SetConsoleUser(false);
  RunScript("restart\r\n// after\r\n");
  EXPECT_EQ(CommandLogLines(),
            std::vector<std::string>{"Command succeeded (no user, skipping restart dialog) restart  (sorvel " +
                                     std::to_string(messageId) + ")"});
  // With nobody logged in there is no warning, prompt or countdown. The recorded command has just
  // -r and now; the message that the other paths add as a third argument is absent.
  EXPECT_EQ(EventTexts(), std::vector<std::string>{"restart: -r|now"});
  EXPECT_FALSE(Exists(nologin));
  EXPECT_TRUE(Traced("setting restart/shutdown"));
  EXPECT_FALSE(AnyRestartShutdownFlag());
}

TEST_F(RestartShutdownTest, TheConsoleUsersOKRefusesLoginsMeanwhileAndThenActs) {
  struct Case {
    const char* script;
    std::vector<std::string> expected;
  };
  // A number after the command appears in both the warning and the prompt request; without one the
  // warning says "soon" and the request is the bare word.
  const Case cases[] = {
      {"shutdown 30\r\n",
       {Warning("shutting down this computer in 30 seconds."), "prompt: SHUTDOWN:30\\n",
        "shutdown: -h|now|This computer is shutting down for system maintenance now."}},
      {"restart\r\n",
       {Warning("restarting this computer soon."), "prompt: RESTART",
        "restart: -r|now|This computer is rebooting for system maintenance now."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // The recorder adds to one file, so it is removed before each case; otherwise earlier events
    // would mix into the list compared below.
    unlink(events.c_str());
    RunScript(c.script);
    const std::vector<Event> seen = Events();
    EXPECT_EQ(EventTexts(), c.expected);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].nologin, "VYRagent is shutting down or restarting this computer.\\n");
    EXPECT_EQ(seen[1].nologin, seen[0].nologin);
    // Logins are refused while the user is warned and asked, but the file is already gone when the
    // command runs, so it does not stay behind after the restart.
    EXPECT_EQ(seen[2].nologin, "<none>");
    EXPECT_FALSE(Exists(nologin));
    EXPECT_TRUE(Traced("child returned \"OK\"."));
    EXPECT_TRUE(Traced("eWaitForThreadCompletion"));
    EXPECT_TRUE(Traced("calling shutdown"));
  }
}

TEST_F(RestartShutdownTest, WithoutTheDialogACountdownWarnsAtItsIntervalsAndThenActs) {
  std::vector<std::string> from900 = {Warning("restarting this computer in 900 seconds."),
                                      Warning("restarting this computer in 600 seconds.")};
  // Nine warnings, from 540 down to 60 in steps of a minute. With 900 and 600 before them and 30,
  // 20 and 10 after, the list holds 14 warnings and then the command.
  for (int left = 540; left >= 60; left -= 60)
    from900.push_back(Warning("restarting this computer in " + std::to_string(left) + " seconds."));
  for (const char* left : {"30", "20", "10"})
    from900.push_back(Warning(std::string("restarting this computer in ") + left + " seconds."));
  from900.push_back("restart: -r|now|This computer is rebooting for system maintenance now.");
  const std::vector<std::string> from60 = {
      Warning("restarting this computer in 60 seconds."), Warning("restarting this computer in 30 seconds."),
      Warning("restarting this computer in 20 seconds."), Warning("restarting this computer in 10 seconds."),
      "restart: -r|now|This computer is rebooting for system maintenance now."};
  auto after = [](std::vector<std::string> first, const std::vector<std::string>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
  };
  enum class Console { kRefusingPrompt, kNoXServer, kNoConsoleUser };
  struct Case {
    const char* script;
    Console console;
    std::vector<std::string> expected;
  };
  // A refused prompt is followed by the countdown, which without a number starts at 60. With 0
  // there is nothing to count, so the second warning says "soon" and the command follows. A word
  // that is not a number, as in "shutdown later", acts like 0 and not like a missing number.
  const Case cases[] = {
      {"restart\r\n", Console::kRefusingPrompt,
       after({Warning("restarting this computer soon."), "prompt: RESTART"}, from60)},
      {"restart\r\n", Console::kNoXServer, from60},
      {"restart\r\n", Console::kNoConsoleUser, from60},
      {"restart 900\r\n", Console::kNoXServer, from900},
      {"restart 0\r\n",
       Console::kRefusingPrompt,
       {Warning("restarting this computer soon."), "prompt: RESTART:0\\n", Warning("restarting this computer soon."),
        "restart: -r|now|This computer is rebooting for system maintenance now."}},
      {"shutdown later\r\n",
       Console::kNoXServer,
       {Warning("shutting down this computer soon."),
        "shutdown: -h|now|This computer is shutting down for system maintenance now."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script + std::to_string(static_cast<int>(c.console)));
    unlink(events.c_str());
    SetPromptReply("Error: Bad command\n");
    // Someone stays logged in on a terminal, so the countdown runs to its end.
    std::vector<test_support::UtmpRecord> records = {{test_support::cUtmpUserProcess, user, "pts/7"}};
    if (c.console != Console::kNoConsoleUser) records.push_back({test_support::cUtmpUserProcess, user, "console"});
    ASSERT_TRUE(test_support::MakeUtmpFile(utmp, records));
    if (c.console == Console::kNoXServer) SetXServer(false);
    RunScript(c.script);
    EXPECT_EQ(EventTexts(), c.expected);
    EXPECT_FALSE(Exists(nologin));
    // Expected in each case, whether the prompt refused or there was no console user or X server
    // to show it to.
    EXPECT_TRUE(Traced("restart command: XVYRAgentUI failed."));
  }
}

TEST_F(RestartShutdownTest, ALogoutMidCountRestartsAtOnce) {
  SetXServer(false);
  logoutUtmp = new std::string(utmp);
  // Frees the string when the test ends. RunScript has waited for the workers by then, so no pause
  // can still read the pointer.
  std::unique_ptr<std::string> owner(logoutUtmp);
  pauses = 0;
  SetCountdownSleep(LogoutOnThirdPause);
  RunScript("restart 600\r\n");
  EXPECT_EQ(EventTexts(),
            (std::vector<std::string>{Warning("restarting this computer in 600 seconds."),
                                      "restart: -r|now|This computer is rebooting for system maintenance now."}));
  // Three pauses and no more: the countdown notices the logout right after the third, before
  // another warning is due.
  EXPECT_EQ(pauses.load(), 3);
  EXPECT_TRUE(Traced("no current user (user logged out)"));
  EXPECT_FALSE(Exists(nologin));
  logoutUtmp = nullptr;
}

TEST_F(RestartShutdownTest, DeletingTheActionEndsItsCountdownForGood) {
  SetXServer(false);
  SetCountdownSleep(ShortPause);
  // The number does not fit in 32 bits and is cut to 2147483647, the largest signed 32-bit value.
  // A count that long cannot run out during the test, so just the deletion can end it.
  std::unique_ptr<ActiveAction> first = Make("shutdown 99999999999\r\n");
  ASSERT_TRUE(WaitFor([&] {
    Step(*first);
    return !Events().empty();
  }));
  EXPECT_EQ(EventTexts()[0], Warning("shutting down this computer in 2147483647 seconds."));
  EXPECT_EQ(ReadWholeFile(nologin), cAgentNoLoginText);
  // Deleting the action ends its worker, which takes the login-refusal file away and starts no
  // shutdown. The removal happens on the worker's thread, so the test has to wait for it.
  first.reset();
  ASSERT_TRUE(WaitFor([&] { return !Exists(nologin); }));
  ASSERT_TRUE(WaitFor([] { return RestartWorkersRunning() == 0; }));
  EXPECT_FALSE(AnyRestartShutdownFlag());

  // A later command's clearing does not wake the old countdown: only its own restart comes.
  unlink(events.c_str());
  std::unique_ptr<ActiveAction> second = Make("restart 0\r\n");
  ASSERT_TRUE(RunToEnd(*second));
  second.reset();
  ASSERT_TRUE(WaitFor([] { return RestartWorkersRunning() == 0; }));
  ReapChildren();
  EXPECT_EQ(EventTexts(),
            (std::vector<std::string>{Warning("restarting this computer soon."),
                                      "restart: -r|now|This computer is rebooting for system maintenance now."}));
}

TEST_F(RestartShutdownTest, ALoginRefusalFileThatWasThereStays) {
  SetXServer(false);
  // The file is there before the agent wants one, so the agent neither overwrites nor removes it.
  // The restart still goes ahead: one warning, then the command.
  ASSERT_TRUE(WriteWholeFile(nologin, "maintenance window\n"));
  RunScript("restart 0\r\n");
  EXPECT_EQ(ReadWholeFile(nologin), "maintenance window\n");
  const std::vector<Event> seen = Events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].name, "restart");
}

TEST_F(RestartShutdownTest, TheAgentsEndAllowsLoginsAgainMidCount) {
  SetXServer(false);
  SetCountdownSleep(ShortPause);
  std::unique_ptr<ActiveAction> action = Make("restart 100000\r\n");
  ASSERT_TRUE(WaitFor([&] {
    Step(*action);
    return Exists(nologin);
  }));
  // Once this returns the file is gone and the agent no longer counts it as its own, although the
  // countdown is still running.
  RemoveOwnNoLoginFile();
  EXPECT_FALSE(Exists(nologin));
  // The worker, when its action goes, must not remove a file it no longer holds.
  ASSERT_TRUE(WriteWholeFile(nologin, "made by someone else\n"));
  action.reset();
  ASSERT_TRUE(WaitFor([] { return RestartWorkersRunning() == 0; }));
  EXPECT_EQ(ReadWholeFile(nologin), "made by someone else\n");
}

TEST_F(RestartShutdownTest, AtStartOnlyTheAgentsOwnLeftoverGoes) {
  struct Case {
    std::string text;
    bool kept;
  };
  // Only a file that holds exactly the agent's text is removed. That text with a line added, and
  // its first 20 characters alone, are both kept.
  const Case cases[] = {{cAgentNoLoginText, false},
                        {"Logins are off until Monday.\n", true},
                        {std::string(cAgentNoLoginText) + "and more\n", true},
                        {std::string(cAgentNoLoginText).substr(0, 20), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(WriteWholeFile(nologin, c.text));
    RemoveLeftoverNoLoginFile();
    EXPECT_EQ(Exists(nologin), c.kept);
    unlink(nologin.c_str());
  }
}

TEST_F(RestartShutdownTest, ARestartCommandThatCannotStartIsADebugLine) {
  SetConsoleUser(false);
  // A command of blanks names no program to run. The failure goes to the trace, no command is
  // recorded, and the restart flag is still cleared.
  ScopedVariable nothing(cRestartCommandVariable, std::string("   "));
  RunScript("restart\r\n");
  EXPECT_TRUE(Traced("setting restart/shutdown"));
  EXPECT_TRUE(Traced("restart command failure: fork() returned -1."));
  EXPECT_EQ(EventTexts(), std::vector<std::string>{});
  EXPECT_FALSE(AnyRestartShutdownFlag());
}

TEST(RestartWarningText, CountsSecondsInWords) {
  struct Case {
    bool restart;
    uint32_t seconds;
    const char* text;
  };
  // Zero gives "soon", 1 the singular and larger numbers the plural. The text ends in a real
  // newline, unlike the escaped form that Events returns.
  const Case cases[] = {
      {true, 0, "Your system administrator is restarting this computer soon.\n"},
      {false, 1, "Your system administrator is shutting down this computer in 1 second.\n"},
      {true, 2, "Your system administrator is restarting this computer in 2 seconds.\n"},
      {false, 2147483647, "Your system administrator is shutting down this computer in 2147483647 seconds.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RestartWarningText(c.restart, c.seconds), c.text);
}

}  // namespace
