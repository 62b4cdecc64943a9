/*
 * Checks how a multipart body is divided at its boundary lines by logging the line events that
 * reach the parts receiver. Each part appears as its own stream with a start and an end, and its
 * offsets count from the start of the whole body. The line break in front of a delimiter belongs
 * to the delimiter, so a part ends before it. Further tests cut the input in different places, use
 * very long boundaries and reuse one splitter.
 */
#include "Platform/Universe/MIME/MultipartSplitter.h"

#include <gtest/gtest.h>

#include "EventLog.h"

namespace {

// Logs a part as L{start ... }end, with text in quotes and line breaks as start-end ranges. Text
// outside the parts leaves no trace, so a body without a delimiter line gives an empty log.
std::string Parts(const std::string& boundary, const std::string& body, const std::vector<size_t>& cuts = {}) {
  EventLog log;
  LineRecorder parts(log);
  MultipartSplitter splitter(parts, ConstData(boundary.data(), boundary.size()));
  PushLines(splitter, body, cuts);
  return log.Str();
}

// In the first case the delimiter line ends at 19, where the part starts. The part ends at 31,
// where the break before the close delimiter begins. In the second case the break 9-10 can only be
// reported once '--bou!' proves not to be a delimiter, since otherwise it would not belong to the
// part.
TEST(MultipartSplitterTest, HidesPreambleDelimitersAndEpilogue) {
  const struct {
    const char* what;
    std::string body;
    std::string parts;
  } cases[] = {
      {"preamble, a part of two lines, close, epilogue",
       "preamble\r\n--bound\r\nline1\r\nline2\r\n--bound--\r\nepilogue\r\n", "L{19 'line1' 24-26 'line2' }31"},
      {"a line that starts like a delimiter is delivered whole with the break before it",
       "--bound\nx\n--bou!\n--bound--", "L{8 'x' 9-10 '--bou!' }16"},
      {"blanks or text after a delimiter are dropped", "--bound  \t\nA\n--bound-- x\n", "L{11 'A' }12"},
      {"a single dash makes a delimiter proper", "--bound\na\n--bound-\nb\n--bound--", "L{8 'a' }9 L{19 'b' }20"},
      {"two delimiters in a row give an empty part", "--bound\n--bound\nx\n--bound--", "L{8 }8 L{16 'x' }17"},
      {"empty lines inside a part", "--bound\n\n\na\n\n--bound--", "L{8 8-9 9-10 'a' 11-12 }12"},
      {"without close delimiter the last part keeps its final break", "--bound\nx\n", "L{8 'x' 9-10 }10"},
      {"ending on a delimiter proper without break starts an empty part", "--bound\na\n--bound", "L{8 'a' }9 L{17 }17"},
      {"ending on the close delimiter without break", "--bound\na\n--bound--", "L{8 'a' }9"},
      {"no delimiter line: no part", "just\ntext\n", ""},
      {"delimiters are not recognised in the epilogue", "--bound\na\n--bound--\n--bound\nb\n", "L{8 'a' }9"},
      {"a delimiter must start its line and match case", "--bound\nx--bound\n--BOUND\n--bound--",
       "L{8 'x--bound' 16-17 '--BOUND' }24"},
      {"CR LF and bare CR line breaks", "--bound\r\na\rb\r\n--bound--", "L{9 'a' 10-11 'b' }12"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parts("bound", c.body), c.parts) << c.what;
}

// The body mixes near misses with real delimiters: '--boundar' lacks a letter and stays text,
// while '--boundaryX' counts as a delimiter with trailing text. The empty line after it starts at
// 55, but its break belongs to the next delimiter, which leaves the empty part L{55 }55.
TEST(MultipartSplitterTest, GivesTheSamePartsWhereverTheBodyIsCut) {
  const std::string body =
      "pre --bo\r\n--boundary \r\nA: 1\r\n\r\n--boundar\r\n--boundaryX\r\n\r\n--boundary-\r\n"
      "last\r\n\r\n--boundary--\r\n--boundary\r\nepilogue";
  const std::string whole = Parts("boundary", body);
  EXPECT_EQ(whole, "L{23 'A: 1' 27-29 29-31 '--boundar' }40 L{55 }55 L{70 'last' 74-76 }76");
  for (size_t cut = 1; cut < body.size(); ++cut) ASSERT_EQ(Parts("boundary", body, {cut}), whole) << cut;
  // Two cuts two bytes apart put a short piece in the middle, so a delimiter can be spread over
  // three calls.
  for (size_t cut = 1; cut + 2 < body.size(); ++cut) ASSERT_EQ(Parts("boundary", body, {cut, cut + 2}), whole) << cut;
}

TEST(MultipartSplitterTest, TakesAnEmptyBoundaryAsTheDelimiterOfTwoDashes) {
  EXPECT_EQ(Parts("", "pre\n--\na\n----\nepi"), "L{7 'a' }8");
}

TEST(MultipartSplitterTest, HoldsTheLongestBoundaryAContentTypeKeeps) {
  const std::string boundary(ContentTypeReceiver::cBoundaryCapacity, 'q');
  const std::string body = "--" + boundary + "\na\n--" + boundary + "\nb\n--" + boundary + "--\nepilogue\n";
  // The length of a delimiter line: two dashes, the boundary and one line feed, as in 8 for
  // '--bound'. The first part starts there; the second starts after two such lines and the two
  // bytes of 'a' and its break, at 2 * line + 2.
  const size_t line = boundary.size() + 3;
  EXPECT_EQ(Parts(boundary, body), "L{" + std::to_string(line) + " 'a' }" + std::to_string(line + 1) + " L{" +
                                       std::to_string(2 * line + 2) + " 'b' }" + std::to_string(2 * line + 3));
  // A longer boundary is cut to that length, as a Content-Type field cuts it: lines are
  // matched against the part that was kept, and its delimiter lines still split parts.
  const std::string longer = std::string(ContentTypeReceiver::cBoundaryCapacity, 'r') + "stu";
  const std::string longBody = "--" + longer + "\na\n--" + longer + "\nb\n";
  const size_t longLine = longer.size() + 3;
  // No close delimiter follows, so the last part keeps its final break as a range of one byte.
  const std::string longParts = "L{" + std::to_string(longLine) + " 'a' }" + std::to_string(longLine + 1) + " L{" +
                                std::to_string(2 * longLine + 2) + " 'b' " + std::to_string(2 * longLine + 3) + "-" +
                                std::to_string(2 * longLine + 4) + " }" + std::to_string(2 * longLine + 4);
  EXPECT_EQ(Parts(longer, longBody), longParts);
  EXPECT_EQ(Parts(longer.substr(0, ContentTypeReceiver::cBoundaryCapacity), longBody), longParts);
}

// The first stream ends in the epilogue, where delimiters are ignored, so the second shows that a
// new start looks for them again. The call operator then changes the boundary to 'c': '--b'
// becomes preamble and the part starts at 8.
TEST(MultipartSplitterTest, StartsOverOnEachStream) {
  EventLog log;
  LineRecorder parts(log);
  MultipartSplitter splitter(parts, "b");
  PushLines(splitter, "--b\nx\n--b--\n--b\ny");
  PushLines(splitter, "--b\nz\n--b--");
  PushLines(splitter(parts, "c"), "--b\n--c\nw");
  EXPECT_EQ(log.Str(), "L{4 'x' }5 L{4 'z' }5 L{8 'w' }9");
}

}  // namespace
