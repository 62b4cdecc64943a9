/*
 * Checks the stored frame of a Stringy: "[", a four-byte big-endian count, "]", then the text with
 * a closing NUL that the count includes. Written frames are compared with those packed by Python,
 * an independent source, and then read back. The other tests give WriteStringy a text that is too
 * long, or ReadStringy hand-made bytes.
 */
#include "Platform/Universe/Files/StoredStringyFile.h"

#include "FilesTestSupport.h"
#include "tests/TestSupport/HexText.h"
#include "tests/TestSupport/PeerProcess.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileWritingPath.h"

namespace {

class StoredStringyFileTest : public files_test::ScratchFolderTest {
protected:
  FileLocation File() { return FileLocation(Path("f").c_str()); }
};

TEST_F(StoredStringyFileTest, FramesTextsAsPythonPacksThem) {
  // 1022 characters is the longest text that fits: with its NUL the count is 1023, and 1024 is
  // refused.
  const std::string texts[] = {"", "a", "site name", std::string(1022, 'q')};
  {
    FileWritingPath path(File(), FileWritingPath::OpenNewFile());
    FileWriter writer(path, 0);
    for (const std::string& text : texts) WriteStringy(Stringy(text.c_str()), writer);
  }
  const std::string expected = peer_process::RunPython(
      "import struct, sys\n"
      "out = b''\n"
      "for t in [b'', b'a', b'site name', b'q' * 1022]:\n"
      "    out += b'[' + struct.pack('>I', len(t) + 1) + b']' + t + b'\\0'\n"
      "sys.stdout.write(out.hex())\n");
  EXPECT_EQ(test_support::Hex(test_support::ReadWholeFile(Path("f"))), expected);

  FileReadingPath path(File());
  FileReader reader(path, 0);
  for (const std::string& text : texts) {
    // The old content shows that even the empty first text replaces what was there.
    Stringy back("junk");
    ReadStringy(back, reader);
    EXPECT_EQ(std::string(back.GetText()), text);
  }
  EXPECT_TRUE(reader.Finished());
}

TEST_F(StoredStringyFileTest, TooLongTextIsRefusedAndNothingWritten) {
  FileWritingPath path(File(), FileWritingPath::OpenNewFile());
  FileWriter writer(path, 0);
  // The length has to be checked before the opening bracket goes out, or part of a frame would
  // stay in the file.
  EXPECT_THROW(WriteStringy(Stringy(std::string(1023, 'q').c_str()), writer), FormatError);
  EXPECT_EQ(writer.Position(), 0u);
  EXPECT_EQ(test_support::ReadWholeFile(Path("f")), "");
}

TEST_F(StoredStringyFileTest, DamagedFramesAreRefused) {
  // The explicit lengths keep the zero bytes, which would otherwise end the literals. A bad
  // bracket or a count of 1024 (bytes 0, 0, 4, 0) is a format error; a frame that stops early,
  // such as one with five bytes promised and two present, is an end-of-file error.
  struct Case {
    const char* what;
    std::string bytes;
    bool formatError;  // else the reader's end-of-file error
  } cases[] = {
      {"wrong opening bracket", std::string("(\0\0\0\2]a\0", 8), true},
      {"wrong closing bracket", std::string("[\0\0\0\2)a\0", 8), true},
      {"count of 1024", std::string("[\0\0\4\0]", 6) + std::string(1024, 'x'), true},
      {"cut short", std::string("[\0\0\0\5]ab", 8), false},
      {"header cut short", std::string("[\0\0", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::WriteWholeFile(Path("f"), c.bytes);
    FileReadingPath path(File());
    FileReader reader(path, 0);
    Stringy text;
    if (c.formatError)
      EXPECT_THROW(ReadStringy(text, reader), FormatError);
    else
      EXPECT_THROW(ReadStringy(text, reader), EndOfFileError);
  }
}

TEST_F(StoredStringyFileTest, CountOfZeroReadsNoTextBytes) {
  test_support::WriteWholeFile(Path("f"), std::string("[\0\0\0\0]next", 10));
  FileReadingPath path(File());
  FileReader reader(path, 0);
  Stringy text("old");
  // The empty text still replaces "old", and the reader stops after the six header bytes, in front
  // of "next".
  ReadStringy(text, reader);
  EXPECT_EQ(text.GetLength(), 0u);
  EXPECT_EQ(reader.Position(), 6u);
}

}  // namespace
