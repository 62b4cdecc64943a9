/*
 * Checks the receiver that takes text line by line, passes it through a filter and hands it on to
 * be written to a file. ReadFile feeds the lines in, and each receiver or writer refers to the one
 * built before it, so they are built from the output end backwards. Line breaks are not passed on,
 * and an overlong line is cut.
 */
#include "Platform/Universe/Files/FileLineReceiver.h"

#include "FilesTestSupport.h"
#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/Files/ReadFile.h"

namespace {

class FileLineReceiverTest : public files_test::ScratchFolderTest {};

TEST_F(FileLineReceiverTest, WritesFilteredLinesWithoutTheirBreaks) {
  // The input mixes both kinds of line break and ends without one, so "EF" shows that an
  // unfinished last line is delivered too.
  test_support::WriteWholeFile(Path("in"), "ab\r\ncd\nEF");
  {
    FileWritingPath out(FileLocation(Path("out").c_str()), FileWritingPath::OpenNewFile());
    FileWriter writer(out, 0);
    FileDataReceiver data(writer);
    FileLineReceiver lines(data, DataFilter::copy);
    ReadFile(FileLocation(Path("in").c_str()), lines, 0);
  }
  EXPECT_EQ(test_support::ReadWholeFile(Path("out")), "abcdEF");

  {
    FileWritingPath out(FileLocation(Path("lower").c_str()), FileWritingPath::OpenNewFile());
    FileWriter writer(out, 0);
    FileDataReceiver data(writer);
    FileLineReceiver lines(data, Ascii::lowerCase);
    ReadFile(FileLocation(Path("in").c_str()), lines, 0);
  }
  EXPECT_EQ(test_support::ReadWholeFile(Path("lower")), "abcdef");
}

TEST_F(FileLineReceiverTest, DropsOutputBeyondTheLineBuffer) {
  FileWritingPath out(FileLocation(Path("out").c_str()), FileWritingPath::OpenNewFile());
  FileWriter writer(out, 0);
  FileDataReceiver data(writer);
  FileLineReceiver lines(data, DataFilter::copy);
  std::string line(300, 'z');
  // The receiver is called directly with one line of 300 bytes. What exceeds cLineBufferBytes is
  // lost without an exception.
  lines.Receive(ConstData(line.data(), line.size()));
  EXPECT_EQ(test_support::ReadWholeFile(Path("out")), std::string(FileLineReceiver::cLineBufferBytes, 'z'));
}

}  // namespace
