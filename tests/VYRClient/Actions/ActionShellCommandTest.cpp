// The action-script commands for files, programs and downloads, run through the
// harness on a real site with its message in the advice list: the client log lines they
// write, the files they leave, the arguments a Python program receives, and downloads
// from the scripted HTTP peer on 127.0.0.1, checked with sha1sum.
#include "VYRClient/Actions/ActionShellCommand.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Universe/Configuration/RegistryEmulation.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Process/AgentProcess.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/ServiceLoop/VantirContext.h"
#include "tests/Platform/Universe/HTTP/HttpTestServer.h"
#include "tests/TestSupport/ClientLog.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/Actions/ActionScriptHarness.h"

namespace {

using action_test::ActionScriptHarness;
using action_test::ScriptOutcome;

// Waits for a state a child process or a worker brings about; a hung test fails.
template <class Condition>
bool WaitFor(Condition condition) {
  // The steady clock keeps the deadline from moving when the wall clock is set. The condition is
  // tested before the deadline, so a state that already holds returns true without a sleep;
  // otherwise it is polled about every 10 ms, and false comes back once 60 seconds have passed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat status;
  // lstat does not follow a symbolic link, so a link whose target is gone still counts as
  // existing.
  return lstat(path.c_str(), &status) == 0;
}

// The agent's child reaper, installed for the test's scope.
class ChildReaper {
public:
  // The action starts zeroed, so no flags are set. Without SA_RESTART, a blocking call in the test
  // process may come back with EINTR when a child ends.
  ChildReaper() {
    struct sigaction action {};
    action.sa_handler = ChildSignalHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, &saved);
  }
  // Puts back the disposition saved by the constructor, so later tests do not inherit the handler.
  ~ChildReaper() { sigaction(SIGCHLD, &saved, nullptr); }
  // A copy would restore the saved disposition a second time, possibly over a handler installed in
  // between.
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

private:
  struct sigaction saved {};
};

// Gives each test a site whose single content file holds one leaf message. That message is entry 0
// of the advice list and its key is the id that ends the expected log lines, so the tests can
// compare whole lines. Files that scripts work on go under the work folder.
class ActionShellCommandTest : public test_support::ContentStoreTest {
protected:
  void SetUp() override {
    ContentStoreTest::SetUp();
    Log::ResetForTests();
    // The receiver reaches its context through a static pointer, so it is set before the content
    // file is handed to the advice list below.
    AdviceListReceiver::context = &VantirContext::The();
    site = MakeSite("origin");
    ASSERT_NE(site, nullptr);
    std::vector<test_support::ExpectedMessage> messages;
    file = AddContentFile(site, "plain", "content.adv", &messages);
    ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    // The helpers and the tests on the list rely on there being exactly one message, so anything
    // else ends the set-up here.
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_TRUE(messages[0].leaf);
    messageId = messages[0].key;
    work = root + "/work";
    ASSERT_EQ(mkdir(work.c_str(), 0777), 0);
  }
  // Goes in the reverse order of SetUp: the log is reset first, then the store underneath is torn
  // down.
  void TearDown() override {
    Log::ResetForTests();
    ContentStoreTest::TearDown();
  }

  // Builds a new harness, and so a new action, for each call; whatever an action does at its
  // beginning and end happens once per Run. Tests that need the command object or a dialog
  // afterwards build their own harness instead.
  ScriptOutcome Run(const std::string& script, unsigned maxPausedPasses = 0) {
    ActionScriptHarness harness(site, 0, messageId);
    return harness.Run(script, maxPausedPasses);
  }

  // The entries of the client log that commands write, in order, each without its indent.
  std::vector<std::string> CommandLines() const {
    // Cuts the log into lines, drops a trailing carriage return and the indent, and keeps a line
    // that begins with one of the three prefixes. No line can begin with two of them, so none is
    // added twice. Other log entries are passed over, which lets tests compare the result as a
    // whole.
    std::vector<std::string> lines;
    for (std::string line : peer_process::SplitLines(test_support::ClientLogText())) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t start = line.find_first_not_of(' ');
      if (start == std::string::npos) continue;
      line = line.substr(start);
      for (const char* prefix : {"Command ", "Paused ", "Not paused "})
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
  }
  std::vector<std::string> CommandLinesSince(size_t count) const {
    // The count is taken from CommandLines before a run, since the log grows over all the runs of
    // a test. The clamp keeps the erase within the vector: a count above the current size gives an
    // empty result.
    std::vector<std::string> lines = CommandLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(count, lines.size())));
    return lines;
  }
  // The line a command writes: prefix, keyword, argument and this message's id.
  std::string Line(const std::string& prefix, const std::string& keyword, const std::string& argument) const {
    // An empty argument leaves two spaces before the parenthesis: keyword "move" with no argument
    // gives "move  (sorvel ...)". The commands write it the same way, so the spaces must not be
    // tidied here.
    return prefix + " " + keyword + " " + argument + " (sorvel " + std::to_string(messageId) + ")";
  }
  std::string DownloadFolder() const { return SiteFolder(site) + "/__Download"; }

  Site* site = nullptr;
  MessageFile* file = nullptr;
  uint32_t messageId = 0;
  std::string work;
};

// The stage folder is removed both when the command is constructed and when it is destroyed, with
// its subfolders and files. The command is built directly, without the harness, so that the two
// moments can be looked at separately.
TEST_F(ActionShellCommandTest, EveryActionBeginsAndEndsWithoutStagedModules) {
  const std::string stage = data + "/__Stage";
  const auto stageSomething = [&] {
    // create_directories answers true only when it made the directory, so the second call also
    // proves that the constructor had removed the first tree. A failed ASSERT leaves just this
    // lambda, not the test.
    ASSERT_TRUE(std::filesystem::create_directories(stage + "/sub"));
    ASSERT_TRUE(test_support::WriteWholeFile(stage + "/sub/module.so", "module"));
  };
  stageSomething();
  auto command = std::make_unique<ActionShellCommand>(1, 0, site, messageId, nullptr, DownloadConfiguration());
  EXPECT_FALSE(Exists(stage));
  stageSomething();
  command.reset();
  EXPECT_FALSE(Exists(stage));
  // No stage folder at all is no error either way.
  command = std::make_unique<ActionShellCommand>(1, 0, site, messageId, nullptr, DownloadConfiguration());
  command.reset();
  EXPECT_FALSE(Exists(stage));
}

// A delete that fails, whether for want of the file or for a failed substitution, is logged and
// the script goes on, so all five commands leave a line. The logged argument is the text as
// written, with its quotes, even though the quotes are dropped to find the file.
TEST_F(ActionShellCommandTest, DeleteCopyAndMoveWriteTheirLines) {
  const std::string spaced = work + "/a b.txt";
  ASSERT_TRUE(test_support::WriteWholeFile(spaced, "spaced"));
  ASSERT_TRUE(test_support::WriteWholeFile(work + "/src", "source bytes"));
  const std::string script = "delete " + work + "/missing\r\n" +  // logged, the script goes on
                             "delete \"" + spaced + "\"\r\n" +    // quotes dropped, the text not split
                             "delete {\"a\"\r\n" +                // substitution fails: logged, goes on
                             "copy " + work + "/src " + work + "/copied\r\n" + "move " + work + "/copied " + work +
                             "/moved\r\n";
  ScriptOutcome outcome = Run(script);
  EXPECT_TRUE(outcome.completed);
  EXPECT_FALSE(Exists(spaced));
  // The copy's result is then the move's source, so it must be gone while the original stays.
  EXPECT_FALSE(Exists(work + "/copied"));
  EXPECT_EQ(test_support::ReadWholeFile(work + "/moved"), "source bytes");
  EXPECT_EQ(test_support::ReadWholeFile(work + "/src"), "source bytes");
  EXPECT_EQ(CommandLines(), (std::vector<std::string>{
                                Line("Command failed (File not found)", "delete", work + "/missing"),
                                Line("Command succeeded", "delete", "\"" + spaced + "\""),
                                Line("Command failed (Relevance substitution failed)", "delete", "{\"a\""),
                                Line("Command succeeded", "copy", work + "/src " + work + "/copied"),
                                Line("Command succeeded", "move", work + "/copied " + work + "/moved"),
                            }));
}

// Unlike delete, a failing copy or move ends the script. The cases cover too few arguments, a
// target that already exists, a source that does not, and a substitution that fails, which is
// logged with the braces unevaluated.
TEST_F(ActionShellCommandTest, AFailingFileCommandStopsTheScriptAfterOneLine) {
  ASSERT_TRUE(test_support::WriteWholeFile(work + "/src", "s"));
  ASSERT_TRUE(test_support::WriteWholeFile(work + "/taken", "t"));
  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      {"copy " + work + "/src", Line("Command failed (Missing source or destination)", "copy", work + "/src")},
      {"move", Line("Command failed (Missing source or destination)", "move", "")},
      {"copy " + work + "/src " + work + "/taken",
       Line("Command failed (Copy failed)", "copy", work + "/src " + work + "/taken")},
      {"move " + work + "/gone " + work + "/there",
       Line("Command failed (Move failed)", "move", work + "/gone " + work + "/there")},
      {"copy {1 & 2} x", Line("Command failed (Relevance substitution failed)", "copy", "{1 & 2} x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const size_t logged = CommandLines().size();
    // The trailing delete would remove the source file and write a line of its own. The file still
    // being there and the log holding one new line both show that the script stopped; the next
    // case needs the file too.
    ScriptOutcome outcome = Run(c.line + "\r\n// never reached\r\ndelete " + work + "/src\r\n");
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(CommandLinesSince(logged), std::vector<std::string>{c.expected});
    // An existing target is not overwritten by the copy that names it.
    EXPECT_EQ(test_support::ReadWholeFile(work + "/taken"), "t");
    EXPECT_TRUE(Exists(work + "/src"));
  }
}

// These keywords are in the command table, yet running them ends the script without a log line,
// just as an unknown word does. The delete after each would log a failure if it were reached.
TEST_F(ActionShellCommandTest, LinesWithoutAHandlerStopTheScriptSilently) {
  for (const char* line : {"regset \"a\"=\"b\"", "regdelete x", "sorvel close", "browse to x", "dos x", "script x",
                           "open x", "rundetached x", "waitdetached x"}) {
    SCOPED_TRACE(line);
    ScriptOutcome outcome = Run(std::string(line) + "\r\ndelete " + work + "/x\r\n");
    EXPECT_FALSE(outcome.completed);
  }
  ScriptOutcome unknown = Run("// a comment\r\nfrobnicate now\r\n");
  EXPECT_FALSE(unknown.completed);
  // An unmatched line is reported whole, while a matched one is reported by its keyword, as the
  // "continue if" test below shows.
  EXPECT_EQ(unknown.stoppedAt, "frobnicate now");
  // Comments, empty lines and lines of blanks do not stop a script and leave nothing in the log.
  EXPECT_TRUE(Run("// a comment\r\n\r\n   \r\n").completed);
  EXPECT_EQ(CommandLines(), std::vector<std::string>{});
}

// A Python program that sleeps a little, then writes the arguments after its first,
// one a line, to the file its first names, renaming it into place when complete.
std::string Recorder() {
  // The caller appends the output path and then the arguments to be recorded. The sleep is what
  // makes waiting observable: a command that returned at once would find no file yet.
  return std::string(VYR_PYTHON) + " " + VYR_SOURCE_DIR + "/tests/VYRClient/Actions/argv_recorder.py";
}

// An empty line becomes an empty string, which is how an empty argument is read back. One line
// stands for one argument, so arguments with line breaks cannot be tested this way.
std::vector<std::string> Recorded(const std::string& path) {
  std::vector<std::string> arguments;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) arguments.push_back(line);
  return arguments;
}

TEST_F(ActionShellCommandTest, RunAndWaitGiveTheProgramExactlyItsArguments) {
  // Five arguments with one rule each: quotes keep a blank, a quoted part joins its neighbours
  // (c"d e"f gives cd ef), a backslash before a quote makes it literal, a backslash elsewhere
  // stays, and an empty pair of quotes still counts as an argument.
  const std::string arguments = "\"a b\" c\"d e\"f \"q\\\"t\" back\\slash \"\"";
  const std::vector<std::string> expected = {"a b", "cd ef", "q\"t", "back\\slash", ""};
  struct Case {
    const char* keyword;
    // The wait command must notice the end of its program both when the test process handles
    // SIGCHLD and when it does not, so it runs once each way.
    bool reaper;
  } cases[] = {{"wait", false}, {"wait", true}, {"run", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + (c.reaper ? " with the reaper" : " without it"));
    // Each case has its own output file (wait, wait-reaped, run-reaped); otherwise a file left by
    // an earlier case would satisfy the check.
    const std::string out = work + "/" + c.keyword + (c.reaper ? "-reaped" : "");
    // Held by pointer because just some cases install it. It is deleted before the first ASSERT of
    // the loop, which could leave the test early with the handler still in place.
    ChildReaper* reaper = c.reaper ? new ChildReaper : nullptr;
    const std::string line = std::string(c.keyword) + " " + Recorder() + " " + out + " " + arguments;
    ScriptOutcome outcome = Run(line + "\r\n");
    EXPECT_TRUE(outcome.completed);
    // A run command may return while its program still sleeps, so its file is polled for, whereas
    // after a wait it must be there at once.
    if (std::string(c.keyword) == "wait")
      EXPECT_TRUE(Exists(out));  // waited for: the file is there when the command ends
    else
      EXPECT_TRUE(WaitFor([&] { return Exists(out); }));
    EXPECT_EQ(Recorded(out), expected);
    delete reaper;
    // The log gathers the lines of earlier cases as well, so just the last one belongs to this
    // case.
    const std::vector<std::string> lines = CommandLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), Line("Command succeeded", c.keyword, Recorder() + " " + out + " " + arguments));
  }
}

// Success here means that the command was carried out, not that the program was: a path that does
// not exist and an exit status of 3 are both logged as succeeded, and the script goes on to its
// next line.
TEST_F(ActionShellCommandTest, RunAndWaitSucceedWhateverTheProgramDoes) {
  ChildReaper reaper;
  const std::string script = "run " + work +
                             "/no-such-program\r\n"
                             "wait " +
                             work +
                             "/no-such-program\r\n"
                             "wait /bin/sh -c \"exit 3\"\r\n";
  EXPECT_TRUE(Run(script).completed);
  EXPECT_EQ(CommandLines(), (std::vector<std::string>{
                                Line("Command succeeded", "run", work + "/no-such-program"),
                                Line("Command succeeded", "wait", work + "/no-such-program"),
                                Line("Command succeeded", "wait", "/bin/sh -c \"exit 3\""),
                            }));
}

// An empty command line and an unclosed quote both stop the script, but run and wait word it
// differently, and run with an empty line logs nothing. Where substitution worked, the logged
// argument is its result, so "wait {nothing}" shows an empty one; where it failed, the braces are
// logged as written.
TEST_F(ActionShellCommandTest, CommandLinesThatNameNoProgramFail) {
  struct Case {
    const char* line;
    std::vector<std::string> lines;  // prefix and argument of each
  } cases[] = {
      {"run {\"\"}", {}},
      {"run \"open", {"Command failed (run command ConvertToArgv failed)|\"open"}},
      {"wait \"open", {"Command failed (Thread execution failed)|\"open"}},
      {"wait {nothing}", {"Command failed (Thread execution failed)|"}},
      {"run {1 & 2}", {"Command failed (Relevance substitution failed)|{1 & 2}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const size_t logged = CommandLines().size();
    ScriptOutcome outcome = Run(std::string(c.line) + "\r\n// after\r\n");
    EXPECT_FALSE(outcome.completed);
    std::vector<std::string> expected;
    // Each entry is "prefix|argument", and the keyword comes from the script line up to its first
    // blank. For "wait {nothing}", the entry "Command failed (Thread execution failed)|" gives
    // that prefix, keyword "wait" and an empty argument.
    for (const std::string& l : c.lines) {
      const size_t bar = l.find('|');
      const std::string line = c.line;
      expected.push_back(Line(l.substr(0, bar), line.substr(0, line.find(' ')), l.substr(bar + 1)));
    }
    EXPECT_EQ(CommandLinesSince(logged), expected);
  }
}

TEST_F(ActionShellCommandTest, PauseWhileRepeatsTheCommandAndSaysPausedOnce) {
  // The limit of 3 keeps a condition that stays true from holding the test for ever. The blanks
  // after TRUE are not part of the logged argument, and the absent delete line shows that the
  // script did not get past the pause.
  ScriptOutcome outcome = Run("pause while TRUE  \r\ndelete x\r\n", 3);
  EXPECT_TRUE(outcome.stillPaused);
  EXPECT_EQ(outcome.pausedPasses, 4u);  // the first run and three more, then the limit
  EXPECT_EQ(CommandLines(), std::vector<std::string>{Line("Paused", "pause while", "TRUE")});

  // A false condition is logged as "Not paused" with the evaluated text, so {1=2} appears as
  // False. A word that is neither true nor false stops the script without a line, while a failed
  // substitution stops it with one.
  struct Case {
    const char* line;
    bool completed;
    std::vector<std::string> lines;
  } cases[] = {
      {"pause while {1=2}", true, {Line("Not paused", "pause while", "False")}},
      {"pause while  false ", true, {Line("Not paused", "pause while", "false")}},
      {"pause while maybe", false, {}},
      {"pause while {\"a\"", false, {Line("Command failed (Relevance substitution failed)", "pause while", "{\"a\"")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const size_t logged = CommandLines().size();
    EXPECT_EQ(Run(std::string(c.line) + "\r\n").completed, c.completed);
    EXPECT_EQ(CommandLinesSince(logged), c.lines);
  }
}

// A false condition is still logged as succeeded, with the value in parentheses, although it ends
// the script. The second "continue if" leaves no line because it is not reached. The argument is
// logged unevaluated here, unlike the one of "pause while".
TEST_F(ActionShellCommandTest, ContinueIfGoesOnOnlyWhenTrue) {
  EXPECT_TRUE(Run("continue if {1=1}\r\n").completed);
  ScriptOutcome outcome = Run("continue if {1=2}\r\ncontinue if true\r\n");
  EXPECT_FALSE(outcome.completed);
  EXPECT_EQ(outcome.stoppedAt, "continue if");
  EXPECT_EQ(CommandLines(), (std::vector<std::string>{
                                Line("Command succeeded (evaluated true)", "continue if", "{1=1}"),
                                Line("Command succeeded (evaluated false)", "continue if", "{1=2}"),
                            }));
}

TEST_F(ActionShellCommandTest, AppendFileStartsAfreshInEachAction) {
  const std::string appendFile = SiteFolder(site) + "/__appendfile";
  // A file left by an earlier action must not be added to: the expected content below has no trace
  // of this text.
  ASSERT_TRUE(test_support::WriteWholeFile(appendFile, "left from before\n"));
  EXPECT_TRUE(Run("appendfile first {1=1}\r\nappendfile second\r\n").completed);
  EXPECT_EQ(test_support::ReadWholeFile(appendFile), "first True\nsecond\n");
  // The first appendfile accounts for three of these lines, one with the braces as written and two
  // with the substituted text; the second finds the file already made and accounts for one.
  EXPECT_EQ(CommandLines(), (std::vector<std::string>{
                                Line("Command succeeded", "appendfile", "first {1=1}"),
                                Line("Command succeeded (file created)", "appendfile", "first True"),
                                Line("Command succeeded", "appendfile", "first True"),
                                Line("Command succeeded", "appendfile", "second"),
                            }));
  // Another Run is another action, so the two lines written above are gone and just the new one
  // remains.
  EXPECT_TRUE(Run("appendfile third\r\n").completed);
  EXPECT_EQ(test_support::ReadWholeFile(appendFile), "third\n");
}

TEST_F(ActionShellCommandTest, SorvelDeleteAndRestoreFlipTrashAndBitBucket) {
  AdviceList& list = AdviceList::TheAdviceList();
  // Set beforehand so that the restore has a flag to clear. The delete leaves this flag alone, and
  // just the restore clears both.
  list.SetBitBucket(0, true);
  ASSERT_FALSE(list[0].flags.InTrash());
  EXPECT_TRUE(Run("sorvel delete\r\n").completed);
  EXPECT_TRUE(list[0].flags.InTrash());
  EXPECT_TRUE(list[0].flags.BitBucket());
  // Deleting a message already in the trash keeps it there and succeeds; the extra word changes
  // nothing but the logged argument.
  EXPECT_TRUE(Run("sorvel delete again\r\n").completed);
  EXPECT_TRUE(list[0].flags.InTrash());
  EXPECT_TRUE(Run("sorvel restore\r\n").completed);
  EXPECT_FALSE(list[0].flags.InTrash());
  EXPECT_FALSE(list[0].flags.BitBucket());

  // No message in the list has this id, as the set-up put in exactly one. The restore therefore
  // fails and stops the script, and its line still carries the id of the real message.
  ActionScriptHarness elsewhere(site, 0, messageId + 1);
  ScriptOutcome outcome = elsewhere.Run("sorvel restore x\r\n");
  EXPECT_FALSE(outcome.completed);
  EXPECT_EQ(CommandLines(), (std::vector<std::string>{
                                Line("Command succeeded", "sorvel delete", ""),
                                Line("Command succeeded", "sorvel delete", "again"),
                                Line("Command succeeded", "sorvel restore", ""),
                                Line("Command failed (Sorvel not found)", "sorvel restore", "x"),
                            }));
}

// The action's dialog as a download reports to it; a cancel by the user makes each
// setter answer false.
class RecordingDialog : public ActionProgress {
public:
  // The value is stored before the answer is given, so a test sees the last report even when that
  // call is the one refused.
  bool SetProgressRange(unsigned long bytes) override {
    range = bytes;
    return !cancelled;
  }
  bool SetProgressAmount(unsigned long bytes) override {
    amount = bytes;
    return !cancelled;
  }
  bool SetMessage(const char*) override {
    ++messages;
    return !cancelled;
  }
  // The members are atomic because the download's worker reports from its own thread while the
  // test's threads read the amounts and set the cancel.
  std::atomic<unsigned long> range{0};
  std::atomic<unsigned long> amount{0};
  std::atomic<unsigned> messages{0};
  std::atomic<bool> cancelled{false};
};

// The debug trace at level 10 into a file of the test's, for the test's scope.
class DebugTrace {
public:
  explicit DebugTrace(const std::string& folder) : settings(folder + "/settings.ini"), trace(folder + "/trace.log") {
    Configure("10", trace);
  }
  // The trace is switched off through the settings file before the variable is removed. Configure
  // sets the variable itself, so the other order would leave it pointing into this test's folder.
  ~DebugTrace() {
    Configure("0", "");
    unsetenv(cConfigPathVariable);
  }
  DebugTrace(const DebugTrace&) = delete;
  DebugTrace& operator=(const DebugTrace&) = delete;

  // The texts of its lines, after the time.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const std::string& line : peer_process::SplitLines(test_support::ReadWholeFile(trace))) {
      // The search starts at position 26 so that an earlier colon is not taken for the end of the
      // time. The first separator from there on is cut at, so later ones stay in the text; lines
      // without one are skipped.
      const size_t colon = line.find(": ", 26);
      if (colon != std::string::npos) texts.push_back(line.substr(colon + 2));
    }
    return texts;
  }

private:
  void Configure(const std::string& level, const std::string& file) {
    // The key is left open on purpose: each of the two value names below completes it and closes
    // the bracket.
    const std::string key = "[Software\\Vantir\\MarvenClient\\Settings\\Client\\";
    test_support::WriteWholeFile(settings, key + "_VYRClient_EMsg_Detail]\nvalue = " + level + "\n" + key +
                                               "_VYRClient_EMsg_File]\nvalue = " + file + "\n");
    // The settings are read again only when their time differs from the last read's.
    static time_t stamp = 1100000000;
    // The stamp is static and goes up by 100 on each call, over all objects of the class. Two
    // writes within the same second thus still get different times, and the file is read again.
    stamp += 100;
    const utimbuf times{stamp, stamp};
    utime(settings.c_str(), &times);
    // The order matters: the variable has to name the file before the settings are parsed, and
    // they have to be parsed before the log detail is taken from them.
    setenv(cConfigPathVariable, settings.c_str(), 1);
    ReparseConfigFile();
    EMsg::SetLogDetail();
  }

  const std::string settings;
  const std::string trace;
};

TEST_F(ActionShellCommandTest, TheWorkersAndTheDownloadsEndTraceWhatHappened) {
  http_test::HttpTestServer server;
  ASSERT_GT(server.Port(), 0);
  using Lines = std::vector<std::string>;
  // Each worker line and each line of the download's end, as the trace wraps them.
  struct Case {
    std::string line;
    Lines trace;
  } cases[] = {
      {"wait /bin/true", {"wait command child process forked", "wait command child finished ok"}},
      {"wait \"open", {"wait command ConvertToArgv failed"}},
      {"wait {nothing}", {"wait command command line empty"}},
      {"download now " + server.URL("/bytes/10"),
       {"checkpoint 2 (DownloadCommandCleanup)", "checkpoint 3 (DownloadCommandCleanup)",
        "DownloadCommandCleanup: Success.", "checkpoint 4 (DownloadCommandCleanup)",
        "checkpoint 6 (DownloadCommandCleanup)", "checkpoint 7 (DownloadCommandCleanup)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The loop variable is a reference into the array, so the pointer difference is the case's
    // index: trace-0, trace-1 and so on. A folder per case keeps one trace from running into
    // another's.
    const std::string folder = work + "/trace-" + std::to_string(&c - cases);
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    DebugTrace trace(folder);
    // The outcome is ignored because some of the cases are meant to fail; what counts is the
    // trace.
    Run(c.line + "\r\n");
    Lines texts;
    for (std::string text : trace.Texts()) {
      if (text.rfind("DebugMessage (", 0) != 0) continue;
      // Takes the wrapper off: "DebugMessage (wait command child process forked)" leaves the inner
      // text. Just one closing parenthesis is removed, so "checkpoint 2 (DownloadCommandCleanup)"
      // keeps its own.
      text = text.substr(std::strlen("DebugMessage ("));
      if (!text.empty() && text.back() == ')') text.pop_back();
      // The status text goes on after its line break with its detail.
      if (!text.empty() && text.back() == '\r') text.pop_back();
      if (text.rfind("wait comm", 0) == 0 || text.find("DownloadCommandCleanup") != std::string::npos)
        texts.push_back(text);
    }
    EXPECT_EQ(texts, c.trace);
    if (c.line.rfind("download", 0) == 0) {
      // The byte count stands on the continuation line of the status text, which the filter above
      // drops, so it is looked for in the raw file.
      EXPECT_NE(test_support::ReadWholeFile(folder + "/trace.log").find(" bytes: 10)"), std::string::npos);
    }
  }
}

// The data folder's tree (paths, kinds and sizes) as Python's os.walk sees it, the
// client log's folder left out.
std::string Tree(const std::string& root) {
  // The log folder has to be left out because the runs being compared write their lines there.
  // Sorting makes two listings of the same tree equal as strings.
  return peer_process::RunPythonWithArguments(R"(
import os, sys
for folder, dirs, files in sorted(os.walk(sys.argv[1])):
    if "/__Global/Logs" in folder + "/":
        continue
    for name in sorted(dirs) + sorted(files):
        path = os.path.join(folder, name)
        if path.endswith("/__Global/Logs"):
            continue
        print(path, os.path.isdir(path), os.path.getsize(path) if os.path.isfile(path) else 0)
)",
                                              peer_process::ShellQuote(root + "/__VYRData"));
}

TEST_F(ActionShellCommandTest, DownloadNowFetchesIntoTheSitesDownloadFolder) {
  http_test::HttpTestServer server;
  ASSERT_GT(server.Port(), 0);
  const std::string url = server.URL("/bytes/70000");
  auto dialog = std::make_shared<RecordingDialog>();
  ActionScriptHarness harness(site, 0, messageId, dialog);
  EXPECT_TRUE(harness.Run("download now " + url + "\r\n").completed);
  // The range the dialog was told and the count in the record must both agree with the length of
  // the body.
  EXPECT_EQ(dialog->range, 70000u);
  EXPECT_EQ(harness.command.LastDownload()->byteCount, 70000u);
  const std::string target = DownloadFolder() + "/70000";
  // The expected body is the bytes 0 to 255 over and over. The block holds 256 * 256 = 65536 of
  // them, and its first 70000 - 65536 = 4464 bytes are added again to reach the full length.
  // Python works the hash out separately from the client.
  const std::string expected = peer_process::RunPython(
      "import hashlib; block = bytes(range(256)) * 256; print(hashlib.sha1(block[:65536] + block[:70000 - 65536]).hexdigest())");
  EXPECT_EQ(peer_process::RunCapture("sha1sum " + peer_process::ShellQuote(target) + " | cut -d' ' -f1"), expected);
  EXPECT_EQ(CommandLines(), std::vector<std::string>{Line("Command succeeded", "download", "now " + url)});
}

TEST_F(ActionShellCommandTest, AFailedDownloadLeavesNoTarget) {
  http_test::HttpTestServer server;
  ASSERT_GT(server.Port(), 0);
  const std::string url = server.URL("/missing");
  const std::string target = DownloadFolder() + "/missing";
  // With an older file already in place, the test shows that a failed download removes the target
  // and does not leave the earlier content to be taken for the new one.
  ASSERT_TRUE(test_support::WriteWholeFile(target, "an older file"));
  ActionScriptHarness harness(site, 0, messageId);
  ScriptOutcome outcome = harness.Run("download now " + url + "\r\n");
  EXPECT_FALSE(outcome.completed);
  EXPECT_FALSE(Exists(target));
  // The detail is the transfer's status text, which is the transport's to choose.
  const std::vector<std::string> lines = CommandLines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string head = "Command failed (Can't download file '";
  const std::string tail = "') download now " + url + " (sorvel " + std::to_string(messageId) + ")";
  EXPECT_EQ(lines[0].substr(0, head.size()), head);
  // Checked before the subtraction below, which is unsigned and would wrap round on a line shorter
  // than the tail.
  ASSERT_GE(lines[0].size(), tail.size());
  EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
}

TEST_F(ActionShellCommandTest, AStopOrTheUsersCancelEndsARunningDownload) {
  http_test::HttpTestServer server;
  ASSERT_GT(server.Port(), 0);
  const std::string url = server.URL("/slow");
  for (bool byTheUser : {false, true}) {
    SCOPED_TRACE(byTheUser ? "the user cancels" : "the agent stops");
    const size_t logged = CommandLines().size();
    auto dialog = std::make_shared<RecordingDialog>();
    // Started before the run because the run blocks until the transfer is over. The result of the
    // wait is not looked at: should no bytes come within its 60 seconds, the stop is given anyway
    // and the run can still end.
    std::thread stopper([&] {
      // Once bytes have arrived, the transfer is ended.
      WaitFor([&] { return dialog->amount > 0; });
      if (byTheUser)
        dialog->cancelled = true;
      else
        ControlManager::SetStopRequest();
    });
    ActionScriptHarness harness(site, 0, messageId, dialog);
    ScriptOutcome outcome = harness.Run("download now " + url + "\r\n");
    // The thread uses locals of this loop by reference, so it is joined before they go out of
    // scope.
    stopper.join();
    // A stop request left standing would carry over into the next round and into later tests.
    ControlManager::ResetForTests();
    EXPECT_FALSE(outcome.completed);
    EXPECT_FALSE(outcome.workerHung);
    EXPECT_EQ(dialog->range, 100000000u);  // the peer's announced length
    // The part already received must not stay behind, neither under the target's name nor under
    // another.
    EXPECT_TRUE(std::filesystem::is_empty(DownloadFolder()));
    EXPECT_EQ(CommandLinesSince(logged),
              std::vector<std::string>{Line("Command failed (Canceled)", "download", "now " + url)});
  }
}

TEST_F(ActionShellCommandTest, AWorkerOutlivesItsActionOnItsOwnRecord) {
  http_test::HttpTestServer server;
  ASSERT_GT(server.Port(), 0);
  auto dialog = std::make_shared<RecordingDialog>();
  // Watches the dialog without keeping it alive, so that its destruction can be observed further
  // down.
  std::weak_ptr<RecordingDialog> watched = dialog;
  auto command = std::make_unique<ActionShellCommand>(1, 0, site, messageId, dialog, DownloadConfiguration());
  Stringy script(("download now " + server.URL("/slow") + "\r\n").c_str());
  // The steps the harness otherwise takes are done by hand here, since the action has to be
  // destroyed in the middle: GetCommand loads the line, then Execute starts the worker and hands
  // it out.
  ASSERT_TRUE(command->GetCommand(script));
  PortableThread* worker = nullptr;
  bool paused = false;
  ASSERT_TRUE(command->Execute(&worker, paused));
  ASSERT_NE(worker, nullptr);
  // Taken before the command is destroyed; this share of the record is what the test reads the
  // result from afterwards.
  std::shared_ptr<const DownloadCommandRecord> record = command->LastDownload();
  // Waits until bytes arrive, so that the action is ended during the transfer and not before it.
  ASSERT_TRUE(WaitFor([&] { return dialog->amount > 0; }));
  // The action ends with its dialog while the transfer runs: the worker reports to
  // neither any more and finishes on its record.
  command->DiscardActionUIPointer();
  command.reset();
  dialog.reset();
  // With the command gone and the test's own share dropped, expiry proves that the running worker
  // holds no share of the dialog.
  EXPECT_TRUE(watched.expired());
  // With the dialog gone, the process-wide stop request is what ends the slow transfer.
  ControlManager::SetStopRequest();
  EXPECT_TRUE(WaitFor([&] { return worker->Completed(); }));
  // Comes after the last use of the worker pointer, once completion has been seen; the stop
  // request is withdrawn after that, when the transfer no longer needs it.
  worker->Abandon();
  ControlManager::ResetForTests();
  // A stop of the agent is recorded as a cancel, not as an error.
  EXPECT_TRUE(record->result.GetUserCanceled());
  EXPECT_FALSE(record->errorMark);
}

// A last path part of "." or ".." is no file name, "now save" has no URL after its options, and
// the file scheme is refused in capitals too. The tree is compared after each case, so not even an
// empty download folder may appear or vanish.
TEST_F(ActionShellCommandTest, DownloadsThatNameNoFileChangeNothing) {
  const std::string before = Tree(root);
  struct Case {
    std::string argument;
    std::string detail;
  } cases[] = {
      {"now http://127.0.0.1:9/a/..", "No URL to download"},
      {"now http://127.0.0.1:9/a/.", "No URL to download"},
      {"http://127.0.0.1:9/..", "No URL to download"},
      {"now save", "No URL to download"},
      {"now FILE:///etc/hostname", "Can't download local file 'FILE:///etc/hostname'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const size_t logged = CommandLines().size();
    EXPECT_FALSE(Run("download " + c.argument + "\r\n").completed);
    EXPECT_EQ(Tree(root), before);
    EXPECT_EQ(CommandLinesSince(logged),
              std::vector<std::string>{Line("Command failed (" + c.detail + ")", "download", c.argument)});
  }
}

TEST_F(ActionShellCommandTest, WithoutASiteFolderNothingIsWrittenOutsideTheSite) {
  const std::string before = Tree(root);
  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      {"download http://127.0.0.1:9/x", "Command failed (No URL to download) download http://127.0.0.1:9/x (sorvel "},
      {"appendfile a line", "Command failed (Failed writing to file) appendfile a line (sorvel "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const size_t logged = CommandLines().size();
    ActionScriptHarness harness(site, 0, messageId);
    // With both folders empty, a path made by joining would begin at the root of the file system.
    // The commands must refuse instead, which the checks on /__Download and /__appendfile after
    // the loop confirm.
    harness.command.SetFolders(Stringy(""), Stringy(""));
    EXPECT_FALSE(harness.Run(c.line + "\r\n").completed);
    const std::vector<std::string> lines = CommandLinesSince(logged);
    ASSERT_EQ(lines.size(), 1u);
    // Compared up to the opening of the id, which the expected texts leave out.
    EXPECT_EQ(lines[0].substr(0, c.expected.size()), c.expected);
  }
  EXPECT_EQ(Tree(root), before);
  EXPECT_FALSE(Exists("/__Download"));
  EXPECT_FALSE(Exists("/__appendfile"));
}

// Without "now" the URL serves to name the file: the record shows the size of what lies in the
// download folder under that name. An absent file counts as a success with 0 bytes, and neither
// case writes a log line.
TEST_F(ActionShellCommandTest, WithoutNowTheFileIsTakenAsItIs) {
  ASSERT_TRUE(test_support::WriteWholeFile(DownloadFolder() + "/there", "12345"));
  struct Case {
    const char* name;
    uint32_t bytes;
  } cases[] = {{"there", 5}, {"absent", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionScriptHarness harness(site, 0, messageId);
    EXPECT_TRUE(harness.Run(std::string("download save http://127.0.0.1:9/files/") + c.name + "\r\n").completed);
    // An ASSERT, because the record is dereferenced in the lines that follow.
    ASSERT_TRUE(harness.command.LastDownload());
    EXPECT_TRUE(harness.command.LastDownload()->result.GetSuccess());
    EXPECT_EQ(harness.command.LastDownload()->byteCount, c.bytes);
  }
  EXPECT_EQ(CommandLines(), std::vector<std::string>{});
}

}  // namespace
