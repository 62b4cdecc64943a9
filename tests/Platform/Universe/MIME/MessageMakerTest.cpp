/*
 * Checks how a message is cut into header fields and body lines by pushing text through the maker
 * and comparing a log of its callbacks with an expected string. Offsets in the log count bytes
 * from the start of the stream, so the tests pin positions as well as content. The same helper
 * pushes a message whole or in pieces, which lets one log serve as the reference for the others.
 */
#include "Platform/Universe/MIME/MessageMaker.h"

#include <gtest/gtest.h>

#include "EventLog.h"

namespace {

// Builds a new log, recorder and maker for each call, so no state passes from one message to the
// next. The cuts are offsets at which the text is divided into separate pushes.
std::string MessageLog(const std::string& message, const std::vector<size_t>& cuts = {}) {
  EventLog log;
  MessageRecorder recorder(log);
  MessageMaker maker(recorder);
  PushLines(maker, message, cuts);
  return log.Str();
}

struct Case {
  const char* what;
  std::string message;
  std::string events;
};

// In the first case the field starts at 0 and ends at 8, before its line break; the empty line
// takes 10 and 11, so the body starts at 12. Its text ends at 16 and the break covers 16-18, end
// exclusive.
TEST(MessageMakerTest, ReportsFieldsThenBodyAfterTheFirstEmptyLine) {
  const Case cases[] = {
      {"continued field and one body line", "A: 1\r\n\t2\r\n\r\nbody\r\n",
       "M{0 F0:a { '1 2' } /F8 B12 L{12 'body' 16-18 }18 }M18"},
      {"first line empty: no fields", "\r\nbody", "M{0 B2 L{2 'body' }6 }M6"},
      {"no empty line: all header, empty body at the end", "X: 1\r\nY: 2\r\n",
       "M{0 F0:x { '1' } /F4 F6:y { '2' } /F10 B12 L{12 }12 }M12"},
      {"last field without a break ends at the end", "X: 1", "M{0 F0:x { '1' } /F4 B4 L{4 }4 }M4"},
      {"a blank line continues the field, it does not end the header", "A: 1\n \nB: 2\n\nx",
       "M{0 F0:a { '1 ' } /F6 F7:b { '2' } /F11 B13 L{13 'x' }14 }M14"},
      {"empty lines in the body are body lines", "A: 1\n\n\nx\n\n",
       "M{0 F0:a { '1' } /F4 B6 L{6 6-7 'x' 8-9 9-10 }10 }M10"},
      {"empty stream", "", "M{0 B0 L{0 }0 }M0"},
      {"LF CR is one break", "A: 1\n\r\n\rx", "M{0 F0:a { '1' } /F4 B8 L{8 'x' }9 }M9"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageLog(c.message), c.events) << c.what;
}

TEST(MessageMakerTest, GivesTheSameEventsWhereverTheBytesAreCut) {
  const std::string message =
      "Subject: a\r\n  b c\r\nX-Long-Name-Of-A-Header-Field: v\r\nNo colon here\r\n\t cont\r\n"
      "Content-Type:\r\n\r\nline 1\r\n\r\nline 3\rline 4\n";
  const std::string whole = MessageLog(message);
  for (size_t cut = 1; cut < message.size(); ++cut) ASSERT_EQ(MessageLog(message, {cut}), whole) << "cut at " << cut;
  // Cutting at every offset pushes single bytes, so state must survive many calls in a row, not
  // just one.
  std::vector<size_t> everyByte;
  for (size_t cut = 1; cut < message.size(); ++cut) everyByte.push_back(cut);
  EXPECT_EQ(MessageLog(message, everyByte), whole);
}

TEST(MessageMakerTest, StartsAFreshMessageOnEachStart) {
  EventLog log;
  MessageRecorder recorder(log);
  MessageMaker maker(recorder);
  // This stream ends inside a field. The next push must begin again at offset 0 with an empty
  // header, not carry on from offset 4 with the field still open.
  PushLines(maker, "A: 1");
  PushLines(maker, "\nbody");
  EXPECT_EQ(log.Str(), "M{0 F0:a { '1' } /F4 B4 L{4 }4 }M4 M{0 B1 L{1 'body' }5 }M5");
}

TEST(MessageMakerTest, ReceiverChosenBodyReceiverGetsOnlyBodyLines) {
  // A receiver that wants only the body: its fields go to ignore.
  struct BodyOnly : MessageReceiver {
    explicit BodyOnly(EventLog& log) : lines(log) {}
    LineReceiver& StartBody(unsigned long) override { return lines; }
    LineRecorder lines;
  };
  EventLog log;
  BodyOnly receiver(log);
  MessageMaker maker(receiver);
  // The two fields and the empty line take 14 bytes, so the first body line is logged at 14:
  // offsets still count from the start of the message, not of the body.
  PushLines(maker, "A: 1\r\nB: 2\r\n\r\nx\r\ny");
  EXPECT_EQ(log.Str(), "L{14 'x' 15-17 'y' }18");
}

}  // namespace
