// The fixture of the dialog tests: a private X server, the prompt program started on it
// with the agent's environment, and the X tools that look at and press its windows.
#pragma once

#include "tests/TestSupport/ChildProcess.h"
#include "tests/TestSupport/XServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

// One text a client drew, as the X server received it, and the window it went to.
struct DrawnText {
  std::string window;
  std::string text;
};

class DialogFixture : public ::testing::Test {
protected:
  static constexpr auto cWindowTimeout = std::chrono::seconds(20);
  static constexpr auto cReplyTimeout = std::chrono::seconds(20);
  static constexpr auto cRecordingTimeout = std::chrono::seconds(60);
  static constexpr const char* cPromptInstance = "XVYRAgentUI";
  static constexpr const char* cPreviewInstance = "VYRagentPreview";

  void SetUp() override;
  void TearDown() override;

  // Starts the prompt program with request on its standard input.
  void StartPrompt(const std::string& request);
  // The prompt's reply: its whole output once it ended.
  std::string Reply();
  // The exit status once the program ended.
  int ExitStatus();
  // True when the prompt has written nothing yet.
  bool Silent(std::chrono::milliseconds wait);

  // The ids of the viewable windows of this WM_CLASS instance, waiting for the first.
  std::vector<std::string> WaitForWindows(const std::string& instance);
  std::string WaitForWindow(const std::string& instance = cPromptInstance);
  int CountWindows(const std::string& instance);
  // Waits until there are expected windows of the instance; false when they never were.
  bool WaitForCount(const std::string& instance, int expected);

  Box Geometry(const std::string& window, int& screenWidth, int& screenHeight);
  // The children of the window's form on the screen, left to right.
  std::vector<Box> FormChildren(const std::string& window);
  // The form's children in its bottom row (the buttons), left to right.
  std::vector<Box> ButtonRow(const std::string& window);

  void Click(const Box& box);
  void PressKeys(const std::string& window, const std::string& keys);
  void SendDelete(const std::string& window);
  void SendTakeFocus(const std::string& window);
  // The value of a property as xprop prints it after "=".
  std::string Property(const std::string& window, const std::string& name);
  // Keeps a PNG of the window ("root" for the screen) in the build tree.
  void Screenshot(const std::string& window, const std::string& name);

  // Starts recording the texts that clients draw on the server; call before StartPrompt.
  void StartRecordingTexts();
  // Waits until each of the texts has been drawn, into one of the windows when any are
  // given; false when one never was.
  bool WaitForDrawnTexts(const std::vector<std::string>& texts, const std::vector<std::string>& windows = {});
  // Every text drawn, in drawing order, once the client that drew them has ended.
  std::vector<DrawnText> DrawnTexts();
  // The ids of the window and of every window below it.
  std::vector<std::string> WindowTree(const std::string& window);

  std::string folder;
  std::unique_ptr<XServer> server;
  std::unique_ptr<ChildProcess> prompt;
  std::unique_ptr<ChildProcess> recorder;

private:
  CommandResult Tool(const std::vector<std::string>& argv);
  CommandResult Script(const std::vector<std::string>& arguments);
};
