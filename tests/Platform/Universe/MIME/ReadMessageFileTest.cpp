/*
 * Checks that a file, or a byte range of it, can be read straight into a message receiver. The
 * test file surrounds a message with other bytes, and the expected logs show which bytes were
 * delivered and from where offsets are counted. A missing file must throw without touching the
 * receiver.
 */
#include "Platform/Universe/MIME/ReadMessageFile.h"

#include <gtest/gtest.h>

#include <string>

#include "EventLog.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

class ReadMessageFileTest : public test_support::ScratchFolderTest {
protected:
  FileLocation File() { return FileLocation(Path("m").c_str()); }
};

// Six bytes before the message (its first field at offset 6), the message of 33 bytes,
// and four bytes after it.
const std::string cFile = "junk\r\nSubject: hi\r\nX-Other: 1\r\n\r\nbody\r\ntail";

struct Case {
  const char* what;
  unsigned long start;
  unsigned long end;  // 0: to the end of the file
  const char* events;
};

// The message starts at file offset 6 but is logged from 0, so offsets count from the start of the
// range. The end is exclusive: 39 - 6 gives the 33 bytes of the message, while reading to the end
// adds the 4 bytes of 'tail' and gives 37.
TEST_F(ReadMessageFileTest, FeedsTheFileOrARangeAsAMessageWithPositionsFromTheStart) {
  test_support::WriteWholeFile(Path("m"), cFile);
  const Case cases[] = {
      {"from the message to the end", 6, 0,
       "M{0 F0:subject { 'hi' } /F11 F13:x-other { '1' } /F23 B27 L{27 'body' 31-33 'tail' }37 }M37"},
      {"the message alone", 6, 39,
       "M{0 F0:subject { 'hi' } /F11 F13:x-other { '1' } /F23 B27 L{27 'body' 31-33 }33 }M33"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EventLog log;
    MessageRecorder recorder(log);
    if (c.end == 0)
      ReadFile(File(), recorder, c.start);
    else
      ReadFile(File(), recorder, c.start, c.end);
    EXPECT_EQ(log.Str(), c.events);
  }
}

TEST_F(ReadMessageFileTest, MissingFileThrowsBeforeTheReceiverHearsAnything) {
  EventLog log;
  MessageRecorder recorder(log);
  EXPECT_THROW(ReadFile(FileLocation(Path("missing").c_str()), recorder, 0), FileNotFoundError);
  // An empty log means that the failure came before any start event, so a receiver is not left
  // with a half-open message.
  EXPECT_EQ(log.Str(), "");
}

}  // namespace
