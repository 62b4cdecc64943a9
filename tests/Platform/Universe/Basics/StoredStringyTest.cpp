/*
 * Tests the stored form of a text: an opening bracket, a four-byte count with the high byte first,
 * a closing bracket, then the text and its zero byte. The count includes that zero byte and may be
 * at most 1,023. Writing is compared with frames built by Python, and reading is checked on
 * written frames and on damaged ones. A refused write or read must leave its buffer as it was.
 */
#include "Platform/Universe/Basics/StoredStringy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestSupport/PeerProcess.h"

namespace {
// The frame of a text as Python's struct module builds it, independently of our code.
std::string PythonFrame(size_t length, char fill) {
  std::string command = std::string(VYR_PYTHON) + " -c \"import struct,sys; t=b'" + std::string(1, fill) + "'*" +
                        std::to_string(length) +
                        "; sys.stdout.write((b'[' + struct.pack('>I', len(t) + 1) + b']' + t + b'\\\\0').hex())\"";
  std::string hex = peer_process::RunCapture(command);
  std::string bytes;
  // The output is hex, so zero bytes need no special care; "5b" becomes '['. An odd last character
  // is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string Write(const Stringy& text) {
  // The longest frame takes 6 + 1,022 + 1 = 1,029 bytes, so this is ample.
  std::vector<unsigned char> room(2048);
  Buffer out(room.data(), room.size());
  WriteStringy(text, out);
  return MakeString(out.Written());
}
}  // namespace

TEST(StoredStringyTest, FramesMatchPythonStructByteForByte) {
  // The lengths sit at the edges of the count: 255 gives 256, the first to need a second byte, and
  // 1,022 gives the highest count allowed.
  for (size_t length : {size_t(0), size_t(1), size_t(3), size_t(255), size_t(256), size_t(1022)}) {
    Stringy text = length ? Stringy(std::string(length, 'q').c_str()) : Stringy();
    std::string expected = PythonFrame(length, 'q');
    // An empty result means the Python command printed nothing usable, which is reported here and
    // not as a wrong frame.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Write(text), expected) << length;
  }
  EXPECT_EQ(Write(Stringy("")), std::string("[\0\0\0\x01]\0", 7));
}

TEST(StoredStringyTest, RefusesTextsTooLongForTheFrameAndWritesNothing) {
  unsigned char room[2048];
  Buffer out(room, sizeof room);
  // With its zero byte this text needs a count of 1,024, one over the limit.
  EXPECT_THROW(WriteStringy(Stringy(std::string(1023, 'x').c_str()), out), FormatError);
  EXPECT_EQ(out.WrittenLength(), 0u);
  // The frame of "abc" needs ten bytes, one more than there are. The room has to be checked before
  // the first byte goes out, or half a frame would remain.
  Buffer small(room, 9);
  EXPECT_THROW(WriteStringy(Stringy("abc"), small), DataOverflow);
  EXPECT_EQ(small.WrittenLength(), 0u);
}

TEST(StoredStringyTest, ReadsBackWhatWasWritten) {
  for (const char* text : {"", "a", "settings value", "x\ty"}) {
    std::string frame = Write(Stringy(text));
    // The extra bytes show that reading stops right after the text's zero byte.
    frame += "tail";
    ConstBuffer in(frame.data(), frame.size());
    Stringy back("old");
    ReadStringy(back, in);
    EXPECT_STREQ(back.GetText(), text);
    EXPECT_EQ(in.Unread(), ConstData("tail"));
  }
  std::string longest = Write(Stringy(std::string(1022, 'z').c_str()));
  ConstBuffer in(longest.data(), longest.size());
  Stringy back;
  ReadStringy(back, in);
  EXPECT_EQ(back.GetLength(), 1022u);
}

TEST(StoredStringyTest, ACountOfZeroReadsNoTextBytes) {
  // An empty text is normally written with a count of 1 for its zero byte. With a count of 0 not
  // even that byte follows, so only the six header bytes are consumed.
  const unsigned char frame[] = {'[', 0, 0, 0, 0, ']', 'n', 'e', 'x', 't'};
  ConstBuffer in(frame, sizeof frame);
  Stringy text("old");
  ReadStringy(text, in);
  EXPECT_EQ(text.GetLength(), 0u);
  EXPECT_EQ(in.Unread(), ConstData("next"));
}

TEST(StoredStringyTest, DamagedOrShortFramesThrowFormatErrorAndLeaveTheCursor) {
  const std::string cases[] = {
      std::string("(\0\0\0\x02]a\0", 8),     // wrong opening bracket
      std::string("[\0\0\0\x02)a\0", 8),     // wrong closing bracket
      std::string("[\0\0\x04\0]", 6),        // count 1,024
      std::string("[\xff\xff\xff\xff]", 6),  // a count that would run far past the data
      std::string("[\0\0\0\x05]ab", 8),      // cut short
      std::string("[\0\0", 3),               // header cut short
  };
  for (const std::string& frame : cases) {
    ConstBuffer in(frame.data(), frame.size());
    Stringy text("kept");
    EXPECT_THROW(ReadStringy(text, in), FormatError);
    // Even when the header itself is sound, as in the frame that promises five bytes and has two,
    // the cursor goes back to the start of the frame.
    EXPECT_EQ(in.Remaining(), frame.size());
    EXPECT_STREQ(text.GetText(), "kept");
  }
  const unsigned char header[] = {'[', 0, 0, 0x03, 0xFF, ']'};
  // The bytes 0x03 and 0xFF make 1,023, the highest count accepted. The result is the stored
  // count, one more than the length of the text.
  EXPECT_EQ(ReadStoredStringyHeader(header), 1023u);
}
