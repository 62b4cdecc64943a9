// The real xKvo on a private X server, over a settings file, a storage root and a
// library folder of its own with the stand-in engine. xdotool clicks and types, the
// PRIMARY selection reads the text back after six clicks have selected it all, and the
// console tool Kvo answers the same files as the judge of what the window shows.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TestSupport/ChildProcess.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/TestSupport/XServer.h"

namespace {

namespace fs = std::filesystem;
using test_support::WriteWholeFile;

constexpr auto cWindowTimeout = std::chrono::seconds(20);
constexpr auto cToolTimeout = std::chrono::seconds(30);
constexpr auto cExitTimeout = std::chrono::seconds(20);
// This Athena's selection cycle: position, alphanumeric, word, line, paragraph, all. A
// click counts on when it comes within the widget's fixed half second of the last.
constexpr int cSelectAllClicks = 6;
constexpr int cClickDelayMs = 20;
constexpr auto cClickSequenceGap = std::chrono::milliseconds(600);  // past the half second
constexpr int cSelectionInset = 30;  // pixels from a text's left edge, past the scroll bar; half that from its top
constexpr const char cInstance[] = "xKvo";
const char cMissingEngine[] = "Cannot locate 'libEngine'.\n\nPlease verify correct installation of Vantir.\n";

// One question file with CR LF line ends, an earlier run's answer, error and timing lines.
const char cQuestionFile[] = "Q: \"ab\" & \"cd\"\r\nA: stale\r\nE: old\r\nT: 5\r\n\r\nSubject:   hello\r\n";

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

class XKvoTest : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string work = std::string(VYR_TEST_BINARY_DIR) + "/work";
    fs::create_directories(work);
    std::string pattern = work + "/" + info->name() + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
    folder = pattern;
    lib = folder + "/lib";
    storage = folder + "/storage";
    temporary = folder + "/tmp";
    settings = folder + "/settings";
    ASSERT_TRUE(fs::create_directories(storage));
    ASSERT_TRUE(fs::create_directories(temporary));
    ASSERT_TRUE(fs::create_directories(lib + "/Inspectors"));
    ASSERT_EQ(chmod(lib.c_str(), 0755), 0);
    ASSERT_EQ(chmod((lib + "/Inspectors").c_str(), 0755), 0);
    ASSERT_TRUE(fs::copy_file(STAND_IN_ENGINE, lib + "/libEngine.so"));
    ASSERT_EQ(chmod((lib + "/libEngine.so").c_str(), 0755), 0);
    ASSERT_TRUE(WriteWholeFile(settings, "[Software\\Vantir\\MarvenClient\\GlobalOptions]\nStoragePath=" + storage +
                                             "\nLibPath=" + lib + "\n"));
    server = std::make_unique<XServer>(folder);
  }
  void TearDown() override {
    recorder.reset();
    xkvo.reset();  // kills a window still open
    server.reset();
    if (!HasFailure()) fs::remove_all(folder);
  }

  void StartXKvo() {
    ChildProcess::Options options;
    options.path = XKVO;
    options.argv = {"xKvo"};
    options.environment = server->PromptEnvironment();
    options.environment.push_back("VYRClientConfigPath=" + settings);
    options.environment.push_back("TMPDIR=" + temporary);
    options.errorFile = folder + "/xKvo.errors";
    xkvo = std::make_unique<ChildProcess>(options);
    xkvo->Send("");
  }
  // Records the texts clients draw from now on; call before StartXKvo.
  void StartRecordingTexts() {
    ChildProcess::Options options;
    options.path = VYR_PYTHON;
    options.argv = {VYR_PYTHON, XWINDOWS_SCRIPT, "texts", std::to_string(std::chrono::seconds(cToolTimeout).count())};
    options.environment = server->ToolEnvironment();
    recorder = std::make_unique<ChildProcess>(options);
    recorder->Send("");
    EXPECT_TRUE(recorder->ReadLine(cWindowTimeout));
    EXPECT_EQ(recorder->Output(), "recording\n") << recorder->Errors();
  }
  // Waits until the text has been drawn into some window.
  bool WaitForDrawnText(const std::string& drawn) {
    auto deadline = std::chrono::steady_clock::now() + cWindowTimeout;
    // The recorder writes "WINDOW TEXT" for each text drawn.
    auto drawnNow = [&] {
      std::istringstream lines(recorder->Output());
      for (std::string line; std::getline(lines, line);)
        if (line.find(' ') != std::string::npos && line.substr(line.find(' ') + 1) == drawn) return true;
      return false;
    };
    while (!drawnNow()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      recorder->ReadUntilEnd(std::chrono::milliseconds(50));
    }
    return true;
  }
  int ExitStatus() {
    EXPECT_TRUE(xkvo->Wait(cExitTimeout)) << "xKvo did not exit";
    return xkvo->ExitStatus();
  }
  std::string Errors() { return test_support::ReadWholeFile(folder + "/xKvo.errors"); }

  CommandResult Tool(const std::vector<std::string>& argv) {
    CommandResult result = RunCommand(argv, server->ToolEnvironment(), cToolTimeout);
    EXPECT_TRUE(result.finished) << argv[0] << " hung";
    return result;
  }
  CommandResult Script(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {VYR_PYTHON, XWINDOWS_SCRIPT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Tool(argv);
  }
  std::vector<std::string> Ids(const std::string& text) {
    std::vector<std::string> ids;
    std::istringstream words(text);
    for (std::string id; words >> id;) ids.push_back(id);
    return ids;
  }

  // The one main window once it is mapped.
  std::string WaitForMainWindow() {
    CommandResult found = Script({"mapped", cInstance, std::to_string(std::chrono::seconds(cWindowTimeout).count())});
    EXPECT_EQ(found.status, 0) << "no window: " << found.errors << Errors();
    for (const std::string& id : Ids(found.output))
      if (!IsMessageBox(id)) return id;
    ADD_FAILURE() << "no main window";
    return "0";
  }
  bool IsMessageBox(const std::string& window) { return Property(window, "WM_TRANSIENT_FOR") != "not found."; }
  // The mapped message boxes now.
  std::vector<std::string> MessageBoxes() {
    std::vector<std::string> boxes;
    CommandResult found = Script({"mapped", cInstance, "0"});
    for (const std::string& id : Ids(found.output))
      if (IsMessageBox(id)) boxes.push_back(id);
    return boxes;
  }
  bool WaitForMessageBoxes(size_t expected) {
    auto deadline = std::chrono::steady_clock::now() + cWindowTimeout;
    while (MessageBoxes().size() != expected) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  int MappedWindows() { return std::stoi("0" + Script({"count-mapped", cInstance}).output); }

  // The value of a property as xprop prints it after "=", or its "not found." note.
  std::string Property(const std::string& window, const std::string& name) {
    CommandResult result = Tool({"xprop", "-id", window, name});
    std::string out = result.output;
    // "NAME(TYPE) = value", "NAME(TYPE): value" or "NAME:  not found."
    size_t equals = out.find(" = "), colon = out.find(": ");
    if (equals != std::string::npos)
      out = out.substr(equals + 3);
    else if (colon != std::string::npos)
      out = out.substr(out.find_first_not_of(' ', colon + 1));
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // The children of a window's first child (the form, or a box's dialog) on the screen.
  std::vector<Box> Children(const std::string& window) {
    std::vector<Box> boxes;
    std::istringstream lines(Script({"children", window}).output);
    Box box;
    while (lines >> box.x >> box.y >> box.width >> box.height) boxes.push_back(box);
    return boxes;
  }

  // The form's children: quit, kvo, the field and open in the top row, the text below.
  void FindWidgets(const std::string& window) {
    std::vector<Box> boxes = Children(window);
    ASSERT_EQ(boxes.size(), 5u);
    int top = std::min_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.y < b.y; })->y;
    std::vector<Box> row;
    for (const Box& box : boxes) (box.y == top ? row : below).push_back(box);
    std::sort(row.begin(), row.end(), [](const Box& a, const Box& b) { return a.x < b.x; });
    ASSERT_EQ(row.size(), 4u);
    ASSERT_EQ(below.size(), 1u);
    quit = row[0], kvo = row[1], field = row[2], open = row[3], text = below[0];
  }

  void Click(const Box& box, int times = 1) {
    CommandResult result =
        Tool({"xdotool", "mousemove", std::to_string(box.x + box.width / 2), std::to_string(box.y + box.height / 2),
              "click", "--repeat", std::to_string(times), "--delay", std::to_string(cClickDelayMs), "1"});
    EXPECT_EQ(result.status, 0) << result.errors;
  }
  // Keys pressed with the pointer over the widget, where the keyboard then goes.
  void Keys(const Box& box, const std::vector<std::string>& keys) {
    std::vector<std::string> argv = {
        "xdotool", "mousemove", std::to_string(box.x + box.width / 2), std::to_string(box.y + box.height / 2), "key",
        "--delay", "20"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    CommandResult result = Tool(argv);
    EXPECT_EQ(result.status, 0) << result.errors;
  }
  void Type(const Box& box, const std::string& typed) {
    CommandResult result = Tool({"xdotool", "mousemove", std::to_string(box.x + box.width / 2),
                                 std::to_string(box.y + box.height / 2), "type", "--delay", "5", typed});
    EXPECT_EQ(result.status, 0) << result.errors;
  }
  // The widget's whole text: six quick clicks select it all, then PRIMARY is read. The
  // clicks reach xKvo after every event before them, so the text is the one they left.
  // They go near the first line's start: clicks past the end of the text select nothing.
  // A sequence begun within the widget's half second of the last, inside its selection,
  // would go on from that one's "all": the clicks wait until that time has passed.
  std::string TextOf(const Box& box) {
    std::this_thread::sleep_until(lastSelection + cClickSequenceGap);
    Box near = box;
    near.width = 2 * cSelectionInset;
    near.height = std::min(near.height, 2 * cSelectionInset / 3);
    Click(near, cSelectAllClicks);
    CommandResult read = Script({"primary", std::to_string(std::chrono::seconds(cWindowTimeout).count())});
    EXPECT_EQ(read.status, 0) << "no selection: " << read.errors;
    lastSelection = std::chrono::steady_clock::now();
    return read.output;
  }
  // Types the file's name into the field and presses "open".
  void Open(const std::string& path) {
    Type(field, path);
    Click(open);
  }
  // What the console tool writes for the file: its answers and errors, no timing.
  std::string KvoOutput(const std::string& path) {
    CommandResult run = RunCommand({KVO, path}, EnvironmentWith({"VYRClientConfigPath=" + settings}), cToolTimeout);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.status, 0) << run.errors;
    return run.output;
  }
  std::vector<std::string> TemporaryEntries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temporary)) names.push_back(entry.path().filename().string());
    return names;
  }

  void Screenshot(const std::string& window, const std::string& name) {
    std::string screenshots = std::string(VYR_TEST_BINARY_DIR) + "/screenshots";
    fs::create_directories(screenshots);
    std::string dump = folder + "/" + name + ".xwd", staged = folder + "/" + name + ".png";
    std::vector<std::string> xwd = {"xwd", "-silent", "-out", dump};
    if (window == "root")
      xwd.push_back("-root");
    else
      xwd.insert(xwd.end(), {"-id", window});
    EXPECT_EQ(Tool(xwd).status, 0);
    EXPECT_EQ(Tool({"convert", "xwd:" + dump, "png:" + staged}).status, 0);
    // Renamed into place, so a run beside this one never sees half a picture.
    std::error_code moved;
    fs::rename(staged, screenshots + "/" + name + ".png", moved);
    EXPECT_FALSE(moved) << moved.message();
    fs::remove(dump);
  }

  std::string folder, lib, storage, temporary, settings;
  std::unique_ptr<XServer> server;
  std::unique_ptr<ChildProcess> xkvo, recorder;
  Box quit, kvo, field, open, text;
  std::vector<Box> below;
  std::chrono::steady_clock::time_point lastSelection;
};

TEST_F(XKvoTest, WithoutAnEngineItFailsBeforeOpeningAWindow) {
  REQUIRE_X_SERVER(*server);
  fs::remove(lib + "/libEngine.so");
  StartXKvo();
  EXPECT_EQ(ExitStatus(), 255);
  EXPECT_EQ(Errors().substr(0, sizeof cMissingEngine - 1), cMissingEngine);
  EXPECT_EQ(MappedWindows(), 0);
}

TEST_F(XKvoTest, ShowsItsWindowWithTheTopRowAboveTheTextArea) {
  REQUIRE_X_SERVER(*server);
  StartXKvo();
  std::string window = WaitForMainWindow();
  EXPECT_EQ(Property(window, "WM_CLASS"), "\"xKvo\", \"kvo\"");
  FindWidgets(window);
  if (HasFatalFailure()) return;
  EXPECT_LT(quit.x + quit.width, kvo.x);
  EXPECT_LT(kvo.x + kvo.width, field.x);
  EXPECT_LT(field.x + field.width, open.x);
  EXPECT_EQ(field.width, 200);
  EXPECT_GT(text.y, std::max({quit.y + quit.height, kvo.y + kvo.height, field.y + field.height}));
  EXPECT_EQ(text.width, 400);
  EXPECT_EQ(text.height, 500);
  Screenshot(window, "xkvo-start");
  EXPECT_EQ(TextOf(text), "Q: now");
  EXPECT_EQ(TextOf(field), "filename: ");
}

// Each way of answering, judged by the question-file rules and by Kvo's output for the
// same file; every evaluation leaves nothing in the temporary folder.
TEST_F(XKvoTest, OpensAFileWithLineFeedsOnlyAndAnswersItInPlace) {
  REQUIRE_X_SERVER(*server);
  const std::string questions = folder + "/questions", broken = folder + "/broken";
  ASSERT_TRUE(WriteWholeFile(questions, cQuestionFile));
  ASSERT_TRUE(WriteWholeFile(broken, "Q: (\r\n"));
  const std::string answered = KvoOutput(questions);
  ASSERT_EQ(answered, "Q: \"ab\" & \"cd\"\nA: abcd\n\nSubject:hello\n");
  StartXKvo();
  std::string window = WaitForMainWindow();
  FindWidgets(window);
  if (HasFatalFailure()) return;

  Open(questions);
  EXPECT_EQ(TextOf(text), "Q: \"ab\" & \"cd\"\nA: stale\nE: old\nT: 5\n\nSubject:   hello\n");
  EXPECT_EQ(TextOf(field), "filename: ");

  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> keys;  // none: the "kvo" button
    std::string expected;           // for Ctrl-T a pattern
    const char* screenshot;
  } cases[] = {
      {"Ctrl-Q", questions, {"ctrl+q"}, "Q: \"ab\" & \"cd\"\nSubject:hello\n", nullptr},
      {"kvo", questions, {}, answered, "xkvo-answered"},
      {"Ctrl-A", questions, {"ctrl+a"}, answered, nullptr},
      {"Ctrl-T", questions, {"ctrl+t"}, "Q: \"ab\" & \"cd\"\nA: abcd\nT: [0-9]+\n\nSubject:hello\n", "xkvo-timed"},
      {"an expression that does not parse", broken, {}, KvoOutput(broken), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.file);
    if (c.keys.empty())
      Click(kvo);
    else
      Keys(text, c.keys);
    const std::string shown = TextOf(text);
    if (c.keys == std::vector<std::string>{"ctrl+t"})
      EXPECT_TRUE(std::regex_match(shown, std::regex(c.expected))) << shown;
    else
      EXPECT_EQ(shown, c.expected);
    EXPECT_EQ(TemporaryEntries(), std::vector<std::string>{});
    if (c.screenshot) Screenshot(window, c.screenshot);
  }
  EXPECT_EQ(KvoOutput(broken), "Q: (\nE: This expression could not be parsed.\n\n");
  EXPECT_TRUE(xkvo->Running());
}

// A temporary folder that cannot be used shows the message once per press; the boxes
// are independent windows of their own over the main one, and the text stays.
TEST_F(XKvoTest, EveryFailedEvaluationShowsAMessageBoxOfItsOwn) {
  REQUIRE_X_SERVER(*server);
  fs::remove_all(temporary);
  StartRecordingTexts();
  StartXKvo();
  std::string window = WaitForMainWindow();
  FindWidgets(window);
  if (HasFatalFailure()) return;

  Click(kvo);
  ASSERT_TRUE(WaitForMessageBoxes(1));
  std::string first = MessageBoxes()[0];
  // Boxes open at the screen's corner over the buttons: the first makes room.
  EXPECT_EQ(Tool({"xdotool", "windowmove", "--sync", first, "300", "300"}).status, 0);
  Click(kvo);
  ASSERT_TRUE(WaitForMessageBoxes(2));
  std::vector<std::string> boxes = MessageBoxes();
  for (const std::string& box : boxes) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(window));
    EXPECT_EQ(Property(box, "WM_TRANSIENT_FOR"), std::string("window id # ") + hex);
    EXPECT_EQ(Property(box, "WM_CLASS"), "\"xKvo\", \"kvo\"");
  }
  EXPECT_TRUE(WaitForDrawnText("Unable to create temp file for storing intermediate results."));
  EXPECT_TRUE(WaitForDrawnText("Ok"));
  Screenshot("root", "xkvo-message-boxes");

  std::string second = boxes[0] == first ? boxes[1] : boxes[0];
  std::vector<Box> parts = Children(second);  // the label above the "Ok" button
  ASSERT_EQ(parts.size(), 2u);
  Click(parts[0].y > parts[1].y ? parts[0] : parts[1]);
  ASSERT_TRUE(WaitForMessageBoxes(1));
  EXPECT_EQ(MessageBoxes(), std::vector<std::string>{first});
  EXPECT_EQ(TextOf(text), "Q: now");
  EXPECT_TRUE(xkvo->Running());
}

// "open" of a missing file, or with the field cut into its prompt, opens nothing, shows
// nothing and leaves the prompt.
TEST_F(XKvoTest, AnOpenThatFindsNoFileLeavesTheTextAndThePrompt) {
  REQUIRE_X_SERVER(*server);
  StartXKvo();
  std::string window = WaitForMainWindow();
  FindWidgets(window);
  if (HasFatalFailure()) return;

  Open(folder + "/missing");
  EXPECT_EQ(TextOf(text), "Q: now");
  EXPECT_EQ(TextOf(field), "filename: ");
  EXPECT_EQ(MessageBoxes(), std::vector<std::string>{});

  Keys(field, {"End", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
  EXPECT_EQ(TextOf(field), "file");
  Click(open);
  EXPECT_EQ(TextOf(field), "filename: ");
  EXPECT_EQ(TextOf(text), "Q: now");
  EXPECT_EQ(MessageBoxes(), std::vector<std::string>{});
  EXPECT_TRUE(xkvo->Running());
}

TEST_F(XKvoTest, QuitEndsItWithStatusZero) {
  REQUIRE_X_SERVER(*server);
  StartXKvo();
  std::string window = WaitForMainWindow();
  FindWidgets(window);
  if (HasFatalFailure()) return;
  Click(quit);
  EXPECT_EQ(ExitStatus(), 0);
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(MappedWindows(), 0);
}

}  // namespace
