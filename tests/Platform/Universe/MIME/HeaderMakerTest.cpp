/*
 * Pushes header lines through a LineMaker and compares the logged field events, mostly by way of
 * MessageMaker and once with HeaderMaker alone. The numbers in the logs are byte offsets into the
 * stream: F gives the start of a field, /F its end before the line break.
 */
#include "Platform/Universe/MIME/HeaderMaker.h"

#include <gtest/gtest.h>

#include "EventLog.h"
#include "Platform/Universe/MIME/MessageMaker.h"

namespace {

// The header events of a message whose header is the given lines, ended by an empty line.
std::string HeaderLog(const std::string& header) {
  EventLog log;
  MessageRecorder recorder(log);
  MessageMaker maker(recorder);
  PushLines(maker, header + "\n\n");
  // The cutting below needs a header that yields at least one field, and no logged value may
  // contain " B", which marks the start of the body.
  std::string events = log.Str();
  // Keep only the fields: drop "M{0 " and everything from the body on.
  return events.substr(4, events.find(" B") - 4);
}

TEST(HeaderMakerTest, SplitsNamesFromValues) {
  const struct {
    const char* what;
    std::string header;
    std::string fields;
  } cases[] = {
      {"name lower-cased, leading blanks dropped, trailing kept", "SuBJect: \t Hi there  ",
       "F0:subject { 'Hi there  ' } /F21"},
      {"each continuation adds one blank", "A: x\n  y\n\tz", "F0:a { 'x y z' } /F11"},
      {"empty value", "Content-Type:", "F0:content-type { } /F13"},
      {"empty value continued", "A:\n b", "F0:a { ' b' } /F5"},
      {"colon in the value", "A: b:c", "F0:a { 'b:c' } /F6"},
      {"blank before the colon belongs to the name", "Subject : x", "F0:subject  { 'x' } /F11"},
      {"line without a colon and its continuation are dropped", "No colon\n more\nA: 1", "F15:a { '1' } /F19"},
      {"continuation before any field is dropped", " early\nA: 1", "F7:a { '1' } /F11"},
      {"empty name", ": v", "F0: { 'v' } /F3"},
  };
  for (const auto& c : cases) EXPECT_EQ(HeaderLog(c.header), c.fields) << c.what;
}

TEST(HeaderMakerTest, DropsTheWholeFieldWhenTheNameFillsItsBuffer) {
  const std::string name39(HeaderMaker::cNameCapacity - 1, 'N');
  const std::string name40(HeaderMaker::cNameCapacity, 'N');
  const std::string lower39(HeaderMaker::cNameCapacity - 1, 'n');
  // The name must stay shorter than the buffer: 39 characters pass, 40 do not. A dropped field
  // takes its continuation lines with it, and reading resumes at the next field.
  EXPECT_EQ(HeaderLog(name39 + ": v\n more"), "F0:" + lower39 + " { 'v more' } /F48");
  EXPECT_EQ(HeaderLog(name40 + ": v\n more\nB: 1"), "F50:b { '1' } /F54");
  EXPECT_EQ(HeaderLog(name40 + "tail: v\nB: 1"), "F48:b { '1' } /F52");
}

TEST(HeaderMakerTest, EndsTheLastFieldAtTheEndOfAStreamWithoutEmptyLine) {
  EventLog log;
  MessageRecorder recorder(log);
  HeaderMaker header(recorder);
  PushLines(header, "A: 1\r\nB: 2");
  // The break "\r\n" counts as two bytes, so the first field ends at 4 and the second starts at 6.
  EXPECT_EQ(log.Str(), "F0:a { '1' } /F4 F6:b { '2' } /F10");
}

}  // namespace
