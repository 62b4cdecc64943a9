// The action commands that write settings, administrators, the administrative rights
// and the action lock, run through the harness on sites of their own: the client log
// lines they write, and the settings file as Python's configparser reads it.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Site/Site.h"
#include "VYRClient/Actions/ActionShellCommand.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/ServerExchange/ReportManager.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "tests/TestSupport/ClientLog.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/Actions/ActionScriptHarness.h"
#include "tests/VYRClient/EvaluationFixture.h"

namespace {

using action_test::ActionScriptHarness;
using peer_process::RunPythonWithArguments;
using peer_process::ShellQuote;

// Runs script lines that store settings, administrators, administrative rights and the action
// lock, then compares what they leave behind. Run gives each script a harness of its own, while
// the settings file and the client log keep growing through a test. CommandLines takes the command
// results from the log, and Settings has Python print values and effective dates from the file.
// Some tests also ask ControlManager or ReportManager whether a command requested a registration
// or a report. The lock tests first choose the lock controller, because the lock commands depend
// on it.
constexpr const char* cDate = "\"Sun, 27 Dec 2026 10:00:00 +0000\"";
// One day after cDate, for commands that follow an earlier one. The quotes belong to the text, as
// the dates are pasted straight into script lines.
constexpr const char* cLaterDate = "\"Mon, 28 Dec 2026 10:00:00 +0000\"";

class ActionSettingCommandsTest : public client_test::EvaluationFixture {
protected:
  void SetUp() override {
    client_test::EvaluationFixture::SetUp();
    ReportManager::ResetForTests();
    // Both names end in "-a", so that a setting for site "-a" could fit either of them.
    alpha = MakeSite("one-a");
    beta = MakeSite("two-a");
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(beta, nullptr);
  }
  void TearDown() override {
    ReportManager::ResetForTests();
    client_test::EvaluationFixture::TearDown();
  }

  // Without an origin the script runs on beta, which "current site" then means. False covers a
  // failed command, an unknown line and a paused command alike, as no further passes are allowed.
  bool Run(const std::string& script, Site* origin = nullptr) {
    ActionScriptHarness harness(origin != nullptr ? origin : beta, 0, 1);
    return harness.Run(script).completed;
  }

  // The client log's command lines, each without its indent or message id.
  static std::vector<std::string> CommandLines() {
    std::vector<std::string> lines;
    // This reads the whole log, so the result grows with each Run in a test.
    for (std::string line : peer_process::SplitLines(test_support::ClientLogText())) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t start = line.find_first_not_of(' ');
      // The test for npos must come first, since compare throws when its start lies beyond the
      // string.
      if (start == std::string::npos || line.compare(start, 8, "Command ") != 0) continue;
      line = line.substr(start);
      // The last occurrence is taken, so that the same text earlier in a command would stay in the
      // line.
      const size_t id = line.rfind(" (sorvel ");
      lines.push_back(id == std::string::npos ? line : line.substr(0, id));
    }
    return lines;
  }

  // Each section below the settings location: "value" or "-" when absent.
  std::string Settings(const std::vector<std::string>& sections) const {
    // RawConfigParser leaves percent signs alone, and optionxform keeps the case of option names,
    // which would otherwise be lowered. Each section gives one line of value and date; a section
    // that is absent prints "- -".
    const char* reader = R"(
import configparser, sys
c = configparser.RawConfigParser()
c.optionxform = str
c.read(sys.argv[1])
for s in sys.argv[2:]:
    k = 'Software\\Vantir\\MarvenClient\\Settings\\' + s
    print(c.get(k, 'value') if c.has_option(k, 'value') else '-', c.get(k, 'effective date', fallback='-'))
)";
    std::string arguments = ShellQuote(path);
    // The output lines follow the order in which the sections are asked for.
    for (const std::string& section : sections) arguments += " " + ShellQuote(section);
    return RunPythonWithArguments(reader, arguments);
  }

  Site* alpha = nullptr;
  Site* beta = nullptr;
};

struct FailureCase {
  std::string line;
  std::string detail;  // empty: the command fails without a line
};

TEST_F(ActionSettingCommandsTest, ABadLineGetsItsFailureLineAndWritesNothing) {
  // With another controller the lock cases could fail for that reason instead of the one under
  // test.
  OptionsManager::The().SetActionLockController("console");
  const std::string d = cDate;
  // Keywords are matched by case: "On" counts as a missing "on", and "Client" is invalid syntax.
  // The name of the lock setting is not, as __lockstate and __LOCKSTATE are both recognised. A
  // site URL must match whole, so one with a further path names no site. Some failures, such as a
  // bare "setting delete", log no line.
  const FailureCase cases[] = {
      {"setting =1 on " + d + " for client", "Missing setting name"},
      {"setting x on " + d + " for client", "Missing setting value"},
      {"setting x=1", "Missing 'on' keyword"},
      {"setting x=1 On " + d + " for client", "Missing 'on' keyword"},
      {"setting x=1 on", "Missing effective date"},
      {"setting x=1 on " + d, "Missing 'for' keyword"},
      {"setting x=1 on " + d + " for current", "Missing 'site' keyword"},
      {"setting x=1 on " + d + " for planet", "Invalid command syntax"},
      {"setting x=1 on " + d + " for Client", "Invalid command syntax"},
      {"setting x=1 on " + d + " for site nowhere", "Invalid command syntax"},
      {"setting x=1 on " + d + " for site http://127.0.0.1/one-a/longer", "Invalid command syntax"},
      {"setting __lockstate=" + d + " on " + d + " for client", "invalid setting command for action lock"},
      {"setting delete", ""},
      {"setting delete x on " + d + " for current", ""},
      {"setting delete __LOCKSTATE on " + d + " for client", ""},
      {"setting delete x on " + d + " for planet", "Invalid command syntax"},
      {"administrator add", ""},
      {"administrator add ann", "Missing 'on' keyword"},
      {"administrator delete ann on", "Missing effective date"},
      {"administrative rights enable " + d, "Missing 'on' keyword"},
      {"administrative rights disable on", "Missing effective date"},
      {"administrative rights enable on \"not a date\"", ""},
      {"action lock until " + d, "Missing expiration or effective dates"},
      {"action lock until \"31 Foo 2027 10:00\" " + d, "Error parsing or writing to registry"},
      {"action lock indefinite", "Failed setting action lock"},
      {"action unlock \"yesterday\"", "Failed setting action lock"},
  };
  // Taken once for all cases, so a write by one case shows at that case.
  const std::string before = test_support::ReadWholeFile(path);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.line);
    // The number of older lines, which are cut off below to leave only those of this command.
    const size_t logged = CommandLines().size();
    EXPECT_FALSE(Run(c.line + "\r\n"));
    std::vector<std::string> expected;
    // The command returns unchanged after the detail: "setting x=1" gives "Command failed (Missing
    // 'on' keyword) setting x=1".
    if (!c.detail.empty()) expected.push_back("Command failed (" + c.detail + ") " + c.line);
    std::vector<std::string> lines = CommandLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(logged));
    // A line without an argument ends with the blank after its keyword.
    for (std::string& line : lines)
      while (!line.empty() && line.back() == ' ') line.pop_back();
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(test_support::ReadWholeFile(path), before);
  }
}

TEST_F(ActionSettingCommandsTest, SettingsLandUnderTheirKeysWithTheirDates) {
  OptionsManager::The().SetActionLockController("console");
  const std::string d = cDate;
  const std::string later = cLaterDate;
  // %41 decodes to A, so the first two lines write the same key and the later date's value stands.
  ASSERT_TRUE(Run("setting %41=first on " + d + " for client\r\n" + "setting A=second%20value on " + later +
                  " for client\r\n" + "setting n=1 on " + d + " for site -a\r\n" + "setting m=2 on " + d +
                  " for site HTTP://127.0.0.1/TWO-A\r\n" + "setting here=3 on " + d + " for current site\r\n" +
                  "setting __lockstate=TRUE on " + d + " for client\r\n" + "setting gone=1 on " + d +
                  " for client\r\n" + "setting delete gone on " + later + " for client\r\n"));
  // The setting for site "-a" lands on one-a alone. The URL in capitals still finds two-a, and
  // __lockstate is stored as __LockState, which matters because configparser compares section
  // names by case. A deleted setting keeps its section and the date of the deletion, but no value.
  EXPECT_EQ(Settings({"Client\\A", "Sites\\one-a\\n", "Sites\\two-a\\n", "Sites\\two-a\\m", "Sites\\two-a\\here",
                      "Client\\__LockState", "Client\\gone"}),
            "second value Mon, 28 Dec 2026 10:00:00 +0000\n"
            "1 Sun, 27 Dec 2026 10:00:00 +0000\n"
            "- -\n"
            "2 Sun, 27 Dec 2026 10:00:00 +0000\n"
            "3 Sun, 27 Dec 2026 10:00:00 +0000\n"
            "TRUE Sun, 27 Dec 2026 10:00:00 +0000\n"
            "- Mon, 28 Dec 2026 10:00:00 +0000\n");
  // Eight script lines, one log line for each.
  EXPECT_EQ(CommandLines().size(), 8u);
}

TEST_F(ActionSettingCommandsTest, ANewRelayNameAsksForARegistration) {
  const std::string d = cDate;
  ASSERT_TRUE(Run("setting plain=1 on " + d + " for client\r\n"));
  // A fresh agent needs to register; once registered it does not until asked.
  ControlManager::The().NeedToRegister();
  // Clears the need to register, so that a true answer later can come only from the settings
  // written after this.
  ControlManager::The().Registered();
  ASSERT_TRUE(Run("setting plain=2 on " + d + " for client\r\n"));
  EXPECT_FALSE(ControlManager::The().NeedToRegister());
  ASSERT_TRUE(Run("setting __relayserver1=http://127.0.0.1:1/ on " + d + " for client\r\n"));
  EXPECT_TRUE(ControlManager::The().NeedToRegister());
  // The value has 19 characters; with the blank and the S of "Sun" that makes 21. The section name
  // also shows the spelling under which the setting is stored.
  EXPECT_EQ(Settings({"Client\\__RelayServer1"}).substr(0, 21), "http://127.0.0.1:1/ S");
}

TEST_F(ActionSettingCommandsTest, TheLockCommandsNeedTheConsoleAsController) {
  const std::string d = cDate;
  OptionsManager::The().SetActionLockController("client");
  for (const std::string& line : {"action lock indefinite " + d, "action unlock " + d,
                                  "action lock until " + std::string(cLaterDate) + " " + d}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(Run(line + "\r\n"));
  }
  // Each refused command still leaves its own line.
  EXPECT_EQ(CommandLines().size(), 3u);
  EXPECT_NE(CommandLines()[0].find("Command failed (Lock controller is not console) action lock indefinite"),
            std::string::npos);
  // The lock cannot be set through the plain setting command either while the controller is not
  // the console.
  EXPECT_FALSE(Run("setting __LockState=true on " + d + " for client\r\n"));
  EXPECT_EQ(Settings({"Client\\__LockState"}), "- -\n");

  OptionsManager::The().SetActionLockController("console");
  ASSERT_TRUE(Run("action lock indefinite " + d + "\r\n"));
  EXPECT_EQ(Settings({"Client\\__LockState"}), "true Sun, 27 Dec 2026 10:00:00 +0000\n");
  // The expiration comes first and becomes the stored value; the second date is the effective
  // date.
  ASSERT_TRUE(Run("action lock until \"Fri, 01 Jan 2027 00:00:00 +0000\" " + std::string(cLaterDate) + "\r\n"));
  EXPECT_EQ(Settings({"Client\\__LockState"}), "Fri, 01 Jan 2027 00:00:00 +0000 Mon, 28 Dec 2026 10:00:00 +0000\n");
  ASSERT_TRUE(Run("action unlock \"Tue, 29 Dec 2026 10:00:00 +0000\"\r\n"));
  // Unlocking stores "false" with its date and does not delete the setting.
  EXPECT_EQ(Settings({"Client\\__LockState"}), "false Tue, 29 Dec 2026 10:00:00 +0000\n");
}

TEST_F(ActionSettingCommandsTest, AdministratorsAndRightsAskForACompleteReport) {
  const std::string d = cDate;
  ASSERT_FALSE(ReportManager::The().RefreshPending());
  // %61 decodes to a, so the administrator is stored as ann.
  ASSERT_TRUE(Run("administrator add %61nn on " + d + "\r\n"));
  EXPECT_TRUE(ReportManager::The().RefreshPending());
  // Without this reset the request left by the administrator command would hide a missing one from
  // the next command.
  ReportManager::ResetForTests();
  ASSERT_TRUE(Run("administrative rights enable on " + d + "\r\n"));
  EXPECT_TRUE(ReportManager::The().RefreshPending());
  EXPECT_EQ(Settings({"Administrators\\ann", "Client\\__AdministrativeRights"}),
            "allow Sun, 27 Dec 2026 10:00:00 +0000\nenabled Sun, 27 Dec 2026 10:00:00 +0000\n");
  ASSERT_TRUE(Run("administrator delete ann on " + std::string(cLaterDate) + "\r\n" +
                  "administrative rights disable on " + std::string(cLaterDate) + "\r\n"));
  // Deleting an administrator leaves a date without a value, while disabling the rights writes a
  // value of its own.
  EXPECT_EQ(Settings({"Administrators\\ann", "Client\\__AdministrativeRights"}),
            "- Mon, 28 Dec 2026 10:00:00 +0000\ndisabled Mon, 28 Dec 2026 10:00:00 +0000\n");
  const std::vector<std::string> lines = CommandLines();
  // Three runs, the last of them with two commands.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "Command succeeded administrative rights enable on " + d);
}

TEST_F(ActionSettingCommandsTest, LoginAndParameterLinesOnlySucceed) {
  ASSERT_TRUE(Run("action requires login\r\naction parameter query x\r\n"));
  // The first command has no argument, so its line ends with the blank after the keyword;
  // CommandLines leaves that blank in place.
  EXPECT_EQ(CommandLines(), (std::vector<std::string>{"Command succeeded action requires login ",
                                                      "Command succeeded action parameter query x"}));
}

}  // namespace
