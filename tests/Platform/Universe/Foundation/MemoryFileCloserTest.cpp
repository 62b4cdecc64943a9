/*
 * Sends text through a LineMaker into a MemoryFileCloser, which puts the lines into a MemoryFile
 * with a chosen break after each, and checks the bytes that WriteToFile leaves on disk.
 */
#include "Platform/Universe/Foundation/MemoryFileCloser.h"

#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

#include <gtest/gtest.h>

#include <string>

TEST(MemoryFileCloser, WritesEachLineWithTheChosenBreak) {
  test_support::ScratchFolder folder;
  struct Case {
    const ConstData& lineBreak;
    std::string expected;
  } cases[] = {
      {MemoryFileCloser::crlf, "a\r\nb\r\n"}, {MemoryFileCloser::nothing, "ab"}, {MemoryFileCloser::space, "a b "},
      {MemoryFileCloser::lf, "a\nb\n"},       {MemoryFileCloser::cr, "a\rb\r"},
  };
  for (const Case& c : cases) {
    std::string path = folder / "lines";
    FileLocation location(path.c_str());
    MemoryFile file(location, 64);
    file << ConstData("old content, replaced on Start");
    MemoryFileCloser closer(file, c.lineBreak);
    LineMaker lines(closer);
    lines.Start();
    // The input mixes CRLF and LF, and both end a line, so the space case gives "a b " with no
    // '\r' left over.
    lines.Receive(ConstData("a\r\nb\n"));
    lines.ReceiveEnd();
    file.WriteToFile();
    EXPECT_EQ(test_support::ReadWholeFile(path), c.expected);
  }
}
