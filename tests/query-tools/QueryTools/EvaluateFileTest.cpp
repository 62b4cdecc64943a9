// Whole question files and single expressions over the stand-in engine.
#include "query-tools/QueryTools/EvaluateFile.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "query-tools/QueryTools/FileWriterCloser.h"
#include "query-tools/QueryTools/KVOSettingsManager.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/StandInEngine.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// Each test writes a question file, runs it through evaluateFile and reads back the answer file,
// both inside a scratch folder. The storage location points there too while a test runs, and it is
// reset before and after so that no test sees another's setting.
class EvaluateFileTest : public test_support::StandInEngineTest {
protected:
  void SetUp() override {
    StandInEngineTest::SetUp();
    StoragePath::ResetForTests();
    StoragePath::SetStorageLocation(FileLocation(scratch.Root().c_str()));
  }
  void TearDown() override { StoragePath::ResetForTests(); }

  // Every test shares one set of flags, so only the input and the progress function differ. With
  // no progress function the evaluation runs without being watched.
  bool Evaluate(ProgressFunction progress = nullptr, void* user = nullptr) {
    return evaluateFile(In().c_str(), Out().c_str(), true, false, true, progress, user,
                        KVOSettingsManager::GetSettingData, KVOSettingsManager::GetNextSettingData);
  }
  std::string In() const { return scratch / "questions"; }
  std::string Out() const { return scratch / "answers"; }

  test_support::ScratchFolder scratch;
};

// The log gets one entry for each progress call. The index in stopAt counts from 0, so -1 matches
// no call and lets the evaluation run to its end.
struct Calls {
  std::vector<std::string> log;
  int stopAt = -1;
};
// Returning true asks evaluateFile to stop. The entry is logged before the comparison, so the call
// that stops the run is in the log too.
bool Record(void* user, const char* text, eProgressAction action, int done, int total) {
  Calls& calls = *static_cast<Calls*>(user);
  // A null text is logged as "-", because a std::string must not be built from a null pointer.
  calls.log.push_back(std::string(text ? text : "-") + " " + std::to_string(action) + " " + std::to_string(done) + "/" +
                      std::to_string(total));
  return static_cast<int>(calls.log.size()) - 1 == calls.stopAt;
}

TEST_F(EvaluateFileTest, WritesTheAnsweredFileWithCarriageReturnsAndLineFeeds) {
  const std::string input = "Subject: s\nQ: \"a\";\"b\"\nA: old\n";
  ASSERT_TRUE(WriteWholeFile(In(), input));
  ASSERT_TRUE(WriteWholeFile(Out(), "an older answer file, replaced"));
  Calls calls;
  EXPECT_TRUE(Evaluate(Record, &calls));
  // The old "A:" line is dropped, the blank after "Subject:" goes, and each of the two values gets
  // an "A:" line of its own.
  EXPECT_EQ(ReadWholeFile(Out()), "Subject:s\r\nQ: \"a\";\"b\"\r\nA: a\r\nA: b\r\n\r\n");
  const std::string total = std::to_string(input.size());
  // Progress counts whole chunks of 1024 bytes, not bytes read: this input has 29 bytes, so the
  // second call reports 1024/29, more than the total.
  EXPECT_EQ(calls.log, (std::vector<std::string>{"Evaluating Question Set 3 0/" + total, "- 1 1024/" + total}));
}

TEST_F(EvaluateFileTest, AStopAtTheStartMakesNoOutputAndALaterOneKeepsWhatWasWritten) {
  std::string input;
  // Lines of 5, 6 and 7 bytes: 50 + 540 + 700 = 1290. Questions 0 to 99 take 590 bytes, and the
  // 434 left in the first chunk hold exactly 62 more, 100 to 161.
  for (int i = 0; i < 200; ++i) input += "Q: " + std::to_string(i) + "\n";  // 1290 bytes: two chunks
  ASSERT_TRUE(WriteWholeFile(In(), input));
  Calls atStart;
  // The first call comes before the output is opened, so a stop there must leave no answer file at
  // all.
  atStart.stopAt = 0;
  EXPECT_FALSE(Evaluate(Record, &atStart));
  EXPECT_EQ(atStart.log.size(), 1u);
  std::string ignored;
  EXPECT_FALSE(test_support::ReadWholeFile(Out(), ignored));

  Calls afterOne;
  // The second call comes after the first chunk, so what that chunk produced stays in the file
  // although the result is false.
  afterOne.stopAt = 1;
  EXPECT_FALSE(Evaluate(Record, &afterOne));
  EXPECT_EQ(afterOne.log, (std::vector<std::string>{"Evaluating Question Set 3 0/1290", "- 1 1024/1290"}));
  std::string written = ReadWholeFile(Out());
  // The first chunk ends with question 161's line, which waits for the next line.
  const std::string end = "Q: 160\r\nA: 160\r\n\r\nQ: 161";
  // Without this check a shorter file would make the unsigned subtraction below wrap around, and
  // substr would throw instead of the test failing plainly.
  ASSERT_GE(written.size(), end.size());
  EXPECT_EQ(written.substr(written.size() - end.size()), end);
}

TEST_F(EvaluateFileTest, AMissingInputFailsWithTheFileLayersException) {
  EXPECT_THROW(Evaluate(), FileNotFoundError);
  std::string ignored;
  EXPECT_FALSE(test_support::ReadWholeFile(Out(), ignored));
}

TEST_F(EvaluateFileTest, EvaluateStringJoinsTheValuesOrLeavesItsOutputAlone) {
  // The starting "x" shows that values are appended, with nothing between them: "a", "b" and "c" &
  // "2" give "xabc2".
  Stringy out("x");
  const char text[] = "\"a\";\"b\";\"c\" & \"2\"";
  EXPECT_TRUE(EvaluateString(text, sizeof text - 1, out, KVOSettingsManager::GetSettingData,
                             KVOSettingsManager::GetNextSettingData));
  EXPECT_STREQ(out.GetText(), "xabc2");
  // A parse error, an error raised after a first value, and a character that is not allowed. The
  // second matters most: its 1 is already computed when the error comes, yet must not reach the
  // output.
  for (const char* bad : {"(1", "1;raise \"evaluation:NoSuchObject\"", "\x01"}) {
    EXPECT_FALSE(EvaluateString(bad, std::strlen(bad), out, KVOSettingsManager::GetSettingData,
                                KVOSettingsManager::GetNextSettingData))
        << bad;
    EXPECT_STREQ(out.GetText(), "xabc2");
  }
}

TEST(FileWriterCloserTest, WritesItsSeparatorForEachLineBreak) {
  test_support::ScratchFolder scratch;
  struct Case {
    ConstData separator;
    const char* file;
  };
  const Case cases[] = {{FileWriterCloser::cr, "a\rb\r"},
                        {FileWriterCloser::lf, "a\nb\n"},
                        {FileWriterCloser::crlf, "a\r\nb\r\n"},
                        {FileWriterCloser::space, "a b "},
                        {FileWriterCloser::nothing, "ab"}};
  for (const Case& c : cases) {
    // Every case writes the same path, so the file must be emptied on opening: the four bytes of
    // "a b " follow the six of the CR LF case.
    const std::string path = scratch / "lines";
    {
      // The inner block destroys the writer and then the file before the text is read back.
      FileWritingPath file(FileLocation(path.c_str()), FileWritingPath::OpenNewFileOrAsNewFile());
      FileWriterCloser writer(file, c.separator);
      writer.Start(0);
      writer.Receive("a");
      writer.ReceiveLineBreak({0, 1});
      writer.Receive("b");
      writer.ReceiveLineBreak({2, 3});
      writer.ReceiveEnd(4);
    }
    EXPECT_EQ(ReadWholeFile(path), c.file);
  }
}

}  // namespace
