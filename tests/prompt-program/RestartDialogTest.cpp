// The restart and shutdown dialogs on a real X server.
#include "tests/prompt-program/DialogFixture.h"

#include <gmock/gmock.h>

#include <algorithm>

using ::testing::HasSubstr;

namespace {

class RestartDialogTest : public DialogFixture {};

struct DialogCase {
  const char* screenshot;
  const char* request;
  const char* title;
};

}  // namespace

// The window's title and class, the delete protocol and its place in the middle of the
// screen, for each of the four dialogs; every one answers a window-manager close with OK.
TEST_F(RestartDialogTest, ShowsItsWindowCentredWithTitleClassAndDeleteProtocol) {
  REQUIRE_X_SERVER(*server);
  const DialogCase cases[] = {
      {"restart", "RESTART", "VYRagent - Restart"},
      {"restart-countdown", "RESTART:30\n", "VYRagent - Restart"},
      {"shutdown", "SHUTDOWN\n", "VYRagent - Shutdown"},
      {"shutdown-countdown", "SHUTDOWN:30\n", "VYRagent - Shutdown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    StartPrompt(c.request);
    std::string window = WaitForWindow();
    EXPECT_EQ(Property(window, "WM_NAME"), std::string("\"") + c.title + "\"");
    EXPECT_EQ(Property(window, "WM_CLASS"), "\"XVYRAgentUI\", \"VYRRestart\"");
    EXPECT_THAT(Property(window, "WM_PROTOCOLS"), HasSubstr("WM_DELETE_WINDOW"));
    int screenWidth = 0, screenHeight = 0;
    Box box = Geometry(window, screenWidth, screenHeight);
    EXPECT_NEAR(box.x, (screenWidth - box.width) / 2, 1);
    EXPECT_NEAR(box.y, (screenHeight - box.height) / 2, 1);
    Screenshot(window, c.screenshot);
    SendDelete(window);
    EXPECT_EQ(Reply(), "OK\n");
    EXPECT_EQ(ExitStatus(), 0);
  }
}

// A countdown of N seconds answers after N ticks, one of 0 after the first.
TEST_F(RestartDialogTest, CountdownAnswersOkWhenItReachesZero) {
  REQUIRE_X_SERVER(*server);
  const struct {
    const char* request;
    double seconds;
  } cases[] = {{"RESTART:3\n", 3}, {"SHUTDOWN:0\n", 1}, {"RESTART:2 seconds\n", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    StartPrompt(c.request);
    WaitForWindow();
    EXPECT_EQ(Reply(), "OK\n");
    EXPECT_GE(prompt->SecondsToFirstLine(), c.seconds);
    EXPECT_EQ(ExitStatus(), 0);
  }
}

// Without a countdown, and with one too long to hold, the dialog waits for the user;
// client messages other than the close request are not an answer.
TEST_F(RestartDialogTest, WaitsForTheUserUntilAnswered) {
  REQUIRE_X_SERVER(*server);
  for (const char* request : {"RESTART", "SHUTDOWN:99999999999999999999\n"}) {
    SCOPED_TRACE(request);
    StartPrompt(request);
    std::string window = WaitForWindow();
    SendTakeFocus(window);
    EXPECT_TRUE(Silent(std::chrono::milliseconds(2500)));
    SendDelete(window);
    EXPECT_EQ(Reply(), "OK\n");
    EXPECT_EQ(ExitStatus(), 0);
  }
}

TEST_F(RestartDialogTest, ButtonAndCtrlRAnswerOk) {
  REQUIRE_X_SERVER(*server);
  for (bool useKey : {false, true}) {
    SCOPED_TRACE(useKey ? "Ctrl-R" : "button");
    StartPrompt("RESTART\n");
    std::string window = WaitForWindow();
    if (useKey) {
      PressKeys(window, "r");
      EXPECT_TRUE(Silent(std::chrono::milliseconds(300)));
      PressKeys(window, "ctrl+r");
    } else {
      auto buttons = ButtonRow(window);
      ASSERT_EQ(buttons.size(), 1u);
      Click(buttons[0]);
    }
    EXPECT_EQ(Reply(), "OK\n");
    EXPECT_EQ(ExitStatus(), 0);
  }
}

// The button sits centred under the request text.
TEST_F(RestartDialogTest, CentresTheButtonUnderTheText) {
  REQUIRE_X_SERVER(*server);
  StartPrompt("SHUTDOWN:30\n");
  std::string window = WaitForWindow();
  auto children = FormChildren(window);
  ASSERT_EQ(children.size(), 3u);  // text, countdown and button
  Box text = children[0], button = ButtonRow(window).at(0);
  for (const auto& child : children)
    if (child.width > text.width) text = child;
  EXPECT_NEAR(button.x + button.width / 2, text.x + text.width / 2, 6);
  EXPECT_GT(button.y, text.y + text.height);
}

// The program needs the authority file it is given: with another one it cannot open the
// display, and then it answers nothing and fails.
TEST_F(RestartDialogTest, RefusedDisplayEndsWithoutReply) {
  REQUIRE_X_SERVER(*server);
  ChildProcess::Options options;
  options.path = XVYRAGENTUI_PATH;
  options.argv = {"XVYRAgentUI"};
  options.environment = {"DISPLAY=" + server->Display(), "XAUTHORITY=" + folder + "/none"};
  for (auto& variable : SanitizerEnvironment()) options.environment.push_back(variable);
  ChildProcess child(options);
  child.Send("RESTART\n");
  EXPECT_TRUE(child.ReadUntilEnd(cReplyTimeout));
  EXPECT_TRUE(child.Wait(cReplyTimeout));
  EXPECT_EQ(child.Output(), "");
  EXPECT_NE(child.ExitStatus(), 0);
  EXPECT_THAT(child.Errors(), HasSubstr("display"));
}

// What the program draws, as the X server receives it: the request text line by line,
// the countdown label stepping down one second at a time until the answer, and the
// button's label, for each of the four dialogs.
TEST_F(RestartDialogTest, DrawsTheRequestTextCountdownAndButtonLabel) {
  REQUIRE_X_SERVER(*server);
  const struct {
    const char* request;
    std::vector<std::string> text;
    std::vector<std::string> countdown;  // empty: none, and the dialog waits for the user
    std::string button;
  } cases[] = {
      {"RESTART:3\n",
       {"Your system administrator is about to restart your computer.",
        "  Please save your work before the countdown reaches zero."},
       {"Restart in 3 seconds", "Restart in 2 seconds", "Restart in 1 second"},
       "Restart Now"},
      {"SHUTDOWN:2\n",
       {"Your system administrator is about to shutdown your computer.",
        "  Please save your work before the countdown reaches zero."},
       {"Shutdown in 2 seconds", "Shutdown in 1 second"},
       "Shutdown Now"},
      {"RESTART\n",
       {"Your system administrator is requesting that you restart your computer.",
        "     Please save your work, then press the 'Restart' button below."},
       {},
       "Restart"},
      {"SHUTDOWN\n",
       {"Your system administrator is requesting that you shutdown your computer.",
        "     Please save your work, then press the 'Shutdown' button below."},
       {},
       "Shutdown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    StartRecordingTexts();
    StartPrompt(c.request);
    std::string window = WaitForWindow();
    std::vector<std::string> fixed = c.text;
    fixed.push_back(c.button);
    EXPECT_TRUE(WaitForDrawnTexts(fixed)) << recorder->Output();
    if (c.countdown.empty()) SendDelete(window);
    EXPECT_EQ(Reply(), "OK\n");
    EXPECT_EQ(ExitStatus(), 0);

    std::vector<std::string> fixedSeen, countdownSeen;
    for (const DrawnText& drawn : DrawnTexts()) {
      bool isCountdown =
          drawn.text.find(" in ") != std::string::npos && drawn.text.find(" second") != std::string::npos;
      std::vector<std::string>& seen = isCountdown ? countdownSeen : fixedSeen;
      if (seen.empty() || seen.back() != drawn.text) seen.push_back(drawn.text);  // redrawn
    }
    EXPECT_EQ(countdownSeen, c.countdown);
    std::sort(fixed.begin(), fixed.end());
    std::sort(fixedSeen.begin(), fixedSeen.end());
    fixedSeen.erase(std::unique(fixedSeen.begin(), fixedSeen.end()), fixedSeen.end());
    EXPECT_EQ(fixedSeen, fixed);
  }
}
