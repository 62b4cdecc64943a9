/*
 * Checks how ReadFile pushes a file's bytes to a receiver, either raw or split into lines. Two
 * recorders turn the callbacks into strings, so one comparison covers the order of the calls, the
 * chunking and the positions.
 */
#include "Platform/Universe/Files/ReadFile.h"

#include <string>
#include <vector>

#include "FilesTestSupport.h"
#include "Platform/Universe/Files/FileErrors.h"

namespace {

// Records the events of a byte stream.
class Recorder : public DataReceiver {
public:
  void Start() override { events += "S"; }
  void Receive(ConstData data) override {
    events += "R";
    bytes += MakeString(data);
  }
  void ReceiveEnd() override { events += "E"; }
  std::string events, bytes;
};

// Writes lines as "text|" with each break shown by its range.
class LineRecorder : public LineReceiver {
public:
  void Start(unsigned long position) override { out += "<" + std::to_string(position) + ">"; }
  void Receive(ConstData data) override { out += MakeString(data); }
  void ReceiveLineBreak(Range<unsigned long> range) override {
    out += "{" + std::to_string(range.start) + "," + std::to_string(range.end) + "}";
  }
  void ReceiveEnd(unsigned long position) override { out += "<" + std::to_string(position) + ">"; }
  std::string out;
};

class ReadFileTest : public files_test::ScratchFolderTest {
protected:
  FileLocation File() { return FileLocation(Path("f").c_str()); }
};

TEST_F(ReadFileTest, PushesTheWholeFileOrARangeInChunks) {
  std::string content(5000, 'x');
  // The differing last byte shows up a lost or misplaced tail; the 5000 bytes arrive as 2048 +
  // 2048 + 904.
  content[4999] = 'y';
  test_support::WriteWholeFile(Path("f"), content);
  Recorder all;
  ReadFile(File(), all, 0);
  EXPECT_EQ(all.events, "SRRRE");  // 2048-byte chunks
  EXPECT_EQ(all.bytes, content);

  Recorder range;
  ReadFile(File(), range, 4990, 5000);
  EXPECT_EQ(range.events, "SRE");
  EXPECT_EQ(range.bytes, content.substr(4990));

  Recorder pastEnd;
  // A start beyond the end is no error: the receiver still gets Start and ReceiveEnd, with no data
  // between.
  ReadFile(File(), pastEnd, 6000);
  EXPECT_EQ(pastEnd.events, "SE");
}

TEST_F(ReadFileTest, MissingFileThrowsBeforeTheReceiverHearsAnything) {
  Recorder recorder;
  EXPECT_THROW(ReadFile(FileLocation(Path("missing").c_str()), recorder, 0), FileNotFoundError);
  EXPECT_EQ(recorder.events, "");
}

TEST_F(ReadFileTest, FeedsLinesWithMixedBreaksCountedFromTheStart) {
  // \n\r counts as one break just like \r\n, while \r\r\n is two: \r at 25 to 26, then \r\n at 26
  // to 28.
  test_support::WriteWholeFile(Path("f"), "one\r\ntwo\nthree\rfour\n\rfive\r\r\nsix");
  LineRecorder lines;
  ReadFile(File(), lines, 0);
  EXPECT_EQ(lines.out, "<0>one{3,5}two{8,9}three{14,15}four{19,21}five{25,26}{26,28}six<31>");

  LineRecorder fromFour;
  // Positions count from the start of the range, not of the file: byte 15 is reported as 0, and
  // the break at 19 to 21 as {4,6}.
  ReadFile(File(), fromFour, 15, 25);
  EXPECT_EQ(fromFour.out, "<0>four{4,6}five<10>");
}

}  // namespace
