/*
 * Runs the prompt program on an X server made for the one test and watches it from outside,
 * through command-line X tools and a Python script. SetUp makes the folder and the server, on
 * which everything else depends; StartPrompt then sends the request, and the window helpers find,
 * measure and press what appears. Tool runs the commands, and Script puts the Python script in
 * front of them. Reply and ExitStatus wait for the prompt to end, so a test answers the dialog
 * first. Recording runs in a second child process, which has to be listening before the prompt
 * draws and is read in full after the prompt has ended.
 */
#include "tests/prompt-program/DialogFixture.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include <stdlib.h>

namespace {

// Applies to each command separately, so a hanging tool fails its test instead of blocking the
// run.
constexpr auto cToolTimeout = std::chrono::seconds(20);

// Takes four numbers at a time and stops at the first incomplete group: "10 20 30 40 50" gives one
// box, and empty output gives none.
std::vector<Box> ReadBoxes(const std::string& text) {
  std::vector<Box> boxes;
  std::istringstream lines(text);
  Box box;
  while (lines >> box.x >> box.y >> box.width >> box.height) boxes.push_back(box);
  return boxes;
}

// The recorder's "WINDOW TEXT" lines after its "recording" line.
std::vector<DrawnText> ReadDrawnTexts(const std::string& output) {
  std::vector<DrawnText> drawn;
  std::istringstream lines(output);
  std::string line;
  std::getline(lines, line);  // "recording"
  while (std::getline(lines, line)) {
    // Only the first blank separates the two parts, so a label such as "Preview Action..." keeps
    // its own blanks.
    size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    drawn.push_back({line.substr(0, blank), line.substr(blank + 1)});
  }
  return drawn;
}

}  // namespace

void DialogFixture::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterized tests have '/' in their names, which would otherwise be read as a subfolder.
  std::replace(name.begin(), name.end(), '/', '_');
  // A folder of its own for each run: another process running the same test beside this
  // one (a second ctest, a shuffled run) must not overwrite this server's authority file.
  std::string work = std::string(VYR_TEST_BINARY_DIR) + "/work";
  // mkdtemp creates only the last folder of a path, so its parent must exist.
  std::filesystem::create_directories(work);
  std::string pattern = work + "/" + name + "-XXXXXX";
  // mkdtemp replaces the X's inside pattern itself, so folder may be set only afterwards. On
  // failure SetUp returns here without a server, and the test body does not run.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
  folder = pattern;
  server = std::make_unique<XServer>(folder);
}

void DialogFixture::TearDown() {
  // The recorder and the prompt are clients of the server and must be gone before it is.
  recorder.reset();
  prompt.reset();  // kills a prompt that is still waiting for an answer
  server.reset();
  // The server's log stays when the test failed.
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

// May be called repeatedly in one test. The new child is constructed before the old one is
// destroyed, so a loop should see the previous prompt end first.
void DialogFixture::StartPrompt(const std::string& request) {
  ChildProcess::Options options;
  options.path = XVYRAGENTUI_PATH;
  options.argv = {"XVYRAgentUI"};
  options.environment = server->PromptEnvironment();
  prompt = std::make_unique<ChildProcess>(options);
  prompt->Send(request);
}

// A timeout is recorded as a failure but does not stop the test; whatever has arrived by then is
// returned.
std::string DialogFixture::Reply() {
  EXPECT_TRUE(prompt->ReadUntilEnd(cReplyTimeout)) << "no end of output";
  return prompt->Output();
}

// Also requires that the prompt wrote no errors, so each test that asks for the status checks this
// too.
int DialogFixture::ExitStatus() {
  EXPECT_TRUE(prompt->Wait(cReplyTimeout)) << "the prompt did not exit";
  EXPECT_EQ(prompt->Errors(), "");
  return prompt->ExitStatus();
}

// ReadLine serves only as a wait that output cuts short; its result is not needed. A prompt that
// ended without writing does not count as silent, since it must still be running.
bool DialogFixture::Silent(std::chrono::milliseconds wait) {
  prompt->ReadLine(wait);
  return prompt->Output().empty() && prompt->Running();
}

// Only a hang is reported here. The exit status is left to the caller, as some callers go by the
// output alone.
CommandResult DialogFixture::Tool(const std::vector<std::string>& argv) {
  CommandResult result = RunCommand(argv, server->ToolEnvironment(), cToolTimeout);
  EXPECT_TRUE(result.finished) << argv[0] << " hung";
  return result;
}

CommandResult DialogFixture::Script(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {VYR_PYTHON, XWINDOWS_SCRIPT};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Tool(argv);
}

std::vector<std::string> DialogFixture::WaitForWindows(const std::string& instance) {
  // The script does the waiting and takes its limit in whole seconds, here "20".
  CommandResult result = Script({"find", instance, std::to_string(std::chrono::seconds(cWindowTimeout).count())});
  EXPECT_EQ(result.status, 0) << "no " << instance << " window: " << result.errors << (prompt ? prompt->Errors() : "");
  std::vector<std::string> windows;
  std::istringstream lines(result.output);
  for (std::string id; lines >> id;) windows.push_back(id);
  return windows;
}

// More than one window is a failure too, though the first is still returned. With none, "0" stands
// in as the id, so the test can go on without indexing an empty list.
std::string DialogFixture::WaitForWindow(const std::string& instance) {
  auto windows = WaitForWindows(instance);
  EXPECT_EQ(windows.size(), 1u);
  return windows.empty() ? "0" : windows[0];
}

int DialogFixture::CountWindows(const std::string& instance) {
  // The leading "0" keeps std::stoi from throwing on empty output, which then counts as 0; "3"
  // becomes "03" and is still 3.
  return std::stoi("0" + Script({"count", instance}).output);
}

// Also used with 0 to wait until a window has closed. The count is taken before the deadline is
// looked at, so a condition that already holds succeeds without sleeping.
bool DialogFixture::WaitForCount(const std::string& instance, int expected) {
  auto deadline = std::chrono::steady_clock::now() + cWindowTimeout;
  while (CountWindows(instance) != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

Box DialogFixture::Geometry(const std::string& window, int& screenWidth, int& screenHeight) {
  std::istringstream values(Script({"geometry", window}).output);
  Box box;
  values >> box.x >> box.y >> box.width >> box.height >> screenWidth >> screenHeight;
  return box;
}

std::vector<Box> DialogFixture::FormChildren(const std::string& window) {
  auto boxes = ReadBoxes(Script({"children", window}).output);
  // ButtonRow keeps this order, and tests pick buttons by their position in it.
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.x < b.x; });
  return boxes;
}

// Takes the children with the greatest y. With the text at y 10 and three buttons at y 120, bottom
// becomes 120 and the buttons remain. The match is exact, so a button placed one pixel higher
// would be left out.
std::vector<Box> DialogFixture::ButtonRow(const std::string& window) {
  auto boxes = FormChildren(window);
  int bottom = 0;
  for (const auto& box : boxes) bottom = std::max(bottom, box.y);
  std::vector<Box> row;
  for (const auto& box : boxes)
    if (box.y == bottom) row.push_back(box);
  return row;
}

void DialogFixture::Click(const Box& box) {
  // Aims at the middle of the box, in screen coordinates: x 100 and width 51 give 125. The click
  // goes to whatever window lies on top at that point.
  CommandResult result = Tool({"xdotool", "mousemove", std::to_string(box.x + box.width / 2),
                               std::to_string(box.y + box.height / 2), "click", "1"});
  EXPECT_EQ(result.status, 0) << result.errors;
}

void DialogFixture::PressKeys(const std::string& window, const std::string& keys) {
  // With --sync xdotool waits until the window has the focus; without it the keys could reach
  // another window.
  CommandResult result = Tool({"xdotool", "windowfocus", "--sync", window, "key", keys});
  EXPECT_EQ(result.status, 0) << result.errors;
}

void DialogFixture::SendDelete(const std::string& window) { EXPECT_EQ(Script({"delete", window}).status, 0); }

void DialogFixture::SendTakeFocus(const std::string& window) { EXPECT_EQ(Script({"focus", window}).status, 0); }

std::string DialogFixture::Property(const std::string& window, const std::string& name) {
  CommandResult result = Tool({"xprop", "-id", window, name});
  EXPECT_EQ(result.status, 0) << result.errors;
  std::string text = result.output;
  size_t equals = text.find(" = ");
  if (equals == std::string::npos) equals = text.find(":  ");  // xprop's list form
  if (equals == std::string::npos) return text;
  // Both separators are three characters long, so one offset serves for both. Quotes stay in the
  // value: WM_NAME(STRING) = "abc" gives "abc" with its quotes.
  text = text.substr(equals + 3);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

void DialogFixture::Screenshot(const std::string& window, const std::string& name) {
  // Lies outside the test's own folder, which TearDown removes after a success.
  std::string screenshots = std::string(VYR_TEST_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(screenshots);
  std::string dump = folder + "/" + name + ".xwd", png = screenshots + "/" + name + ".png";
  std::vector<std::string> xwd = {"xwd", "-silent", "-out", dump};
  if (window == "root")
    xwd.push_back("-root");
  else
    xwd.insert(xwd.end(), {"-id", window});
  CommandResult taken = Tool(xwd);
  EXPECT_EQ(taken.status, 0) << taken.errors;
  // Converted beside it and renamed, so a run beside this one never sees half a picture.
  std::string staged = folder + "/" + name + ".png";
  CommandResult converted = Tool({"convert", "xwd:" + dump, "png:" + staged});
  EXPECT_EQ(converted.status, 0) << converted.errors;
  // With an error code, a failed rename becomes a test failure instead of an exception.
  std::error_code moved;
  std::filesystem::rename(staged, png, moved);
  EXPECT_FALSE(moved) << png << ": " << moved.message();
  std::filesystem::remove(dump);
}

void DialogFixture::StartRecordingTexts() {
  ChildProcess::Options options;
  options.path = VYR_PYTHON;
  options.argv = {VYR_PYTHON, XWINDOWS_SCRIPT, "texts",
                  std::to_string(std::chrono::seconds(cRecordingTimeout).count())};
  options.environment = server->ToolEnvironment();
  recorder = std::make_unique<ChildProcess>(options);
  recorder->Send("");
  // Waiting for the "recording" line ensures that the recorder is listening before the test starts
  // a prompt; texts drawn earlier would be missed.
  EXPECT_TRUE(recorder->ReadLine(cWindowTimeout));
  EXPECT_EQ(recorder->Output(), "recording\n") << recorder->Errors();
}

bool DialogFixture::WaitForDrawnTexts(const std::vector<std::string>& texts, const std::vector<std::string>& windows) {
  auto deadline = std::chrono::steady_clock::now() + cWindowTimeout;
  auto inWindows = [&](const DrawnText& d) {
    return windows.empty() || std::find(windows.begin(), windows.end(), d.window) != windows.end();
  };
  for (;;) {
    // The output accumulates, so each round reads it again from the start and also finds texts
    // drawn before this call.
    auto drawn = ReadDrawnTexts(recorder->Output());
    bool all = std::all_of(texts.begin(), texts.end(), [&](const std::string& text) {
      return std::any_of(drawn.begin(), drawn.end(),
                         [&](const DrawnText& d) { return d.text == text && inWindows(d); });
    });
    if (all) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Collects further output for up to 50 milliseconds. The recorder normally has not ended by
    // then, so the result is ignored.
    recorder->ReadUntilEnd(std::chrono::milliseconds(50));
  }
}

// Call it after the prompt has ended, because the recorder stops only then; before that, the wait
// would run into its timeout.
std::vector<DrawnText> DialogFixture::DrawnTexts() {
  EXPECT_TRUE(recorder->ReadUntilEnd(cReplyTimeout)) << "the recorder did not see the prompt end";
  EXPECT_TRUE(recorder->Wait(cReplyTimeout));
  EXPECT_EQ(recorder->ExitStatus(), 0) << recorder->Errors();
  return ReadDrawnTexts(recorder->Output());
}

// Has to be called while the window is open. Tests keep the ids to sort the drawn texts by window
// after the prompt has gone.
std::vector<std::string> DialogFixture::WindowTree(const std::string& window) {
  std::vector<std::string> windows;
  std::istringstream lines(Script({"tree", window}).output);
  for (std::string id; lines >> id;) windows.push_back(id);
  return windows;
}
