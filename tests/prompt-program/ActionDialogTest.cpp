// The action dialog and its preview popup on a real X server.
#include "tests/prompt-program/DialogFixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <set>

namespace {

const char cTitle[] = "Security update";
const char cMessage[] =
    "An action wants to install the security update.\n"
    "It takes a few minutes, and the computer restarts afterwards. Save your documents "
    "before you press OK.";
const char cScript[] =
    "download http://127.0.0.1/update.bin\n"
    "wait /bin/sh -c \"echo installing\"";

std::string Block(const std::string& header, const std::string& text) {
  return header + std::to_string(text.size()) + "\n" + text;
}

std::string ActionRequest(const std::string& suffix) {
  std::string request = "ACTIONUI" + suffix + "\n" + Block("TITLE:", cTitle) + Block("MESSAGE:", cMessage);
  if (suffix.find(":PREVIEW") != std::string::npos) request += Block("ACTIONPREVIEW:", cScript);
  return request;
}

class ActionDialogTest : public DialogFixture {};

}  // namespace

// Each button answers with its word, a window-manager close with "CLOSED" whether or not
// cancelling is allowed; the buttons shown follow the request.
TEST_F(ActionDialogTest, AnswersWithTheButtonPressedOrClosed) {
  REQUIRE_X_SERVER(*server);
  enum Answer { cPressOk, cPressCancel, cClose };
  const struct {
    const char* suffix;
    size_t buttons;  // in the bottom row
    Answer answer;
    const char* reply;
    const char* screenshot;
  } cases[] = {
      {":CANCEL", 2, cPressCancel, "CANCEL\n", "action-cancel"},
      {":PREVIEW:CANCEL", 3, cPressOk, "OK\n", "action-preview-cancel"},
      {"", 1, cClose, "CLOSED\n", "action"},
      {":CANCEL:CANCEL", 2, cClose, "CLOSED\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    StartPrompt(ActionRequest(c.suffix));
    std::string window = WaitForWindow();
    EXPECT_EQ(Property(window, "WM_NAME"), std::string("\"") + cTitle + "\"");
    EXPECT_EQ(Property(window, "WM_CLASS"), "\"XVYRAgentUI\", \"VyrUI\"");
    if (c.screenshot) Screenshot(window, c.screenshot);
    auto buttons = ButtonRow(window);
    ASSERT_EQ(buttons.size(), c.buttons);
    // Left to right: "preview" at the left edge, "cancel", then "ok" at the right.
    if (c.answer == cPressOk) Click(buttons.back());
    if (c.answer == cPressCancel) Click(buttons[buttons.size() - 2]);
    if (c.answer == cClose) SendDelete(window);
    EXPECT_EQ(Reply(), c.reply);
    EXPECT_EQ(ExitStatus(), 0);
  }
}

// "ok" is right-aligned with the text, "cancel" stands 10 pixels to its left and
// "preview" at the text's left edge.
TEST_F(ActionDialogTest, LaysTheButtonsOutUnderTheText) {
  REQUIRE_X_SERVER(*server);
  StartPrompt(ActionRequest(":CANCEL:PREVIEW"));
  std::string window = WaitForWindow();
  auto children = FormChildren(window);
  ASSERT_EQ(children.size(), 4u);
  Box text;
  for (const auto& child : children)
    if (child.height > text.height) text = child;
  EXPECT_EQ(text.width, 400);
  EXPECT_EQ(text.height, 100);
  auto buttons = ButtonRow(window);
  ASSERT_EQ(buttons.size(), 3u);
  const Box &preview = buttons[0], &cancel = buttons[1], &ok = buttons[2];
  EXPECT_GT(preview.y, text.y + text.height);
  EXPECT_NEAR(preview.x, text.x, 4);
  EXPECT_NEAR(ok.x + ok.width, text.x + text.width, 4);
  EXPECT_NEAR(ok.x - (cancel.x + cancel.width), 10, 2);
}

// Pressing "Preview Action..." twice opens one popup; closing it makes the button work
// again, both through the window manager and through the popup's own OK.
TEST_F(ActionDialogTest, PreviewOpensOnePopupAtATime) {
  REQUIRE_X_SERVER(*server);
  StartPrompt(ActionRequest(":PREVIEW"));
  std::string window = WaitForWindow();
  auto buttons = ButtonRow(window);
  ASSERT_EQ(buttons.size(), 2u);
  Box preview = buttons[0], ok = buttons[1];

  Click(preview);
  std::string popup = WaitForWindow(cPreviewInstance);
  Click(preview);
  EXPECT_TRUE(Silent(std::chrono::milliseconds(500)));
  EXPECT_EQ(CountWindows(cPreviewInstance), 1);
  EXPECT_EQ(Property(popup, "WM_NAME"), std::string("\"") + cTitle + "\"");
  EXPECT_EQ(Property(popup, "WM_CLASS"), "\"VYRagentPreview\", \"VyrUI\"");
  EXPECT_THAT(Property(popup, "WM_PROTOCOLS"), ::testing::HasSubstr("WM_DELETE_WINDOW"));
  Screenshot("root", "action-preview-popup");

  SendDelete(popup);
  EXPECT_TRUE(WaitForCount(cPreviewInstance, 0));

  Click(preview);
  popup = WaitForWindow(cPreviewInstance);
  auto popupButtons = ButtonRow(popup);
  ASSERT_EQ(popupButtons.size(), 1u);
  Click(popupButtons[0]);
  EXPECT_TRUE(WaitForCount(cPreviewInstance, 0));
  EXPECT_TRUE(Silent(std::chrono::milliseconds(0)));

  Click(ok);
  EXPECT_EQ(Reply(), "OK\n");
  EXPECT_EQ(ExitStatus(), 0);
}

// The button labels as the program draws them, as the X server receives them: "OK"
// always, "Preview Action..." and "Cancel" only when the request allows them, and the
// preview popup's own "OK".
TEST_F(ActionDialogTest, DrawsTheLabelsOfTheButtonsItShows) {
  REQUIRE_X_SERVER(*server);
  const std::vector<std::string> labels = {"OK", "Preview Action...", "Cancel"};
  const struct {
    const char* suffix;
    std::vector<std::string> shown;
  } cases[] = {
      {"", {"OK"}},
      {":CANCEL", {"OK", "Cancel"}},
      {":PREVIEW", {"OK", "Preview Action..."}},
      {":PREVIEW:CANCEL", {"OK", "Preview Action...", "Cancel"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    StartRecordingTexts();
    StartPrompt(ActionRequest(c.suffix));
    std::string window = WaitForWindow();
    std::vector<std::string> dialogWindows = WindowTree(window), popupWindows;
    EXPECT_TRUE(WaitForDrawnTexts(c.shown, dialogWindows)) << recorder->Output();
    bool preview = std::string(c.suffix).find(":PREVIEW") != std::string::npos;
    if (preview) {
      Click(ButtonRow(window).at(0));
      std::string popup = WaitForWindow(cPreviewInstance);
      popupWindows = WindowTree(popup);
      EXPECT_TRUE(WaitForDrawnTexts({"OK"}, popupWindows)) << recorder->Output();
      SendDelete(popup);
      EXPECT_TRUE(WaitForCount(cPreviewInstance, 0));
    }
    SendDelete(window);
    EXPECT_EQ(Reply(), "CLOSED\n");
    EXPECT_EQ(ExitStatus(), 0);

    std::set<std::string> dialogLabels, popupLabels;
    for (const DrawnText& drawn : DrawnTexts()) {
      if (std::find(labels.begin(), labels.end(), drawn.text) == labels.end()) continue;
      if (std::find(dialogWindows.begin(), dialogWindows.end(), drawn.window) != dialogWindows.end())
        dialogLabels.insert(drawn.text);
      else if (std::find(popupWindows.begin(), popupWindows.end(), drawn.window) != popupWindows.end())
        popupLabels.insert(drawn.text);
      else
        ADD_FAILURE() << "\"" << drawn.text << "\" drawn into another window";
    }
    EXPECT_EQ(dialogLabels, std::set<std::string>(c.shown.begin(), c.shown.end()));
    EXPECT_EQ(popupLabels, preview ? std::set<std::string>{"OK"} : std::set<std::string>{});
  }
}
