/*
 * Drives a MemoryFile through writing, rewinding with Start, reading back and keeping with
 * WriteToFile, at capacities that hold the content in memory or push it to disk. Start serves both
 * directions: a read after it begins at the first byte, and a write after it replaces the content.
 * The path on disk is compared along the way, since content that WriteToFile never finished goes
 * away with its object.
 */
#include "Platform/Universe/Foundation/MemoryFile.h"

#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

using test_support::ReadWholeFile;
using test_support::ScratchFolder;
using test_support::WriteWholeFile;

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Rewinds, then collects the whole content in pieces of at most chunk bytes. A piece can be short,
// as 11 bytes in chunks of 4 must be, so the written length is appended and not the buffer's size.
std::string ReadBack(MemoryFile& file, size_t chunk) {
  file.Start();
  std::string content;
  std::string bytes(chunk, '\0');
  while (file.Unfinished()) {
    Buffer buffer(&bytes[0], bytes.size());
    file >> buffer;
    content.append(bytes.data(), buffer.WrittenLength());
  }
  return content;
}

}  // namespace

TEST(MemoryFile, SmallContentTouchesTheDiskOnlyWhenFinished) {
  ScratchFolder folder;
  std::string path = folder / "answers";
  FileLocation location(path.c_str());
  MemoryFile file(location, 16);
  file << ConstData("hello ") << ConstData("world");
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(file.Length(), 11u);
  EXPECT_EQ(ReadBack(file, 4), "hello world");
  unsigned char byte;
  Buffer past(&byte, 1);
  // ReadBack stopped at the end, so asking for one more byte throws and does not give an empty
  // buffer.
  EXPECT_THROW(file >> past, EndOfFileError);
  file.WriteToFile();
  EXPECT_EQ(ReadWholeFile(path), "hello world");
}

// With capacity 5, four bytes stay in memory and five go to disk: content must be smaller than the
// capacity to stay.
TEST(MemoryFile, DataThatExactlyFillsTheRoomAlreadySpills) {
  ScratchFolder folder;
  std::string path = folder / "spill";
  FileLocation location(path.c_str());
  {
    MemoryFile file(location, 5);
    file << ConstData("hell");
    EXPECT_FALSE(file.OnDisk());
  }
  MemoryFile file(location, 5);
  file << ConstData("hello");
  EXPECT_TRUE(file.OnDisk());
  EXPECT_EQ(ReadWholeFile(path), "hello");
  file << ConstData(", more");
  EXPECT_EQ(ReadBack(file, 3), "hello, more");
  file.WriteToFile();
  EXPECT_EQ(ReadWholeFile(path), "hello, more");
}

TEST(MemoryFile, WithoutWriteToFileNothingStays) {
  ScratchFolder folder;
  // Twelve bytes spill at capacities 0 and 4 and stay in memory at 64; the older file must be gone
  // in each case.
  for (unsigned capacity : {0u, 4u, 64u}) {
    std::string path = folder / "temporary";
    WriteWholeFile(path, "left over from an earlier run");
    {
      FileLocation location(path.c_str());
      MemoryFile file(location, capacity);
      file << ConstData("twelve bytes");
    }
    EXPECT_FALSE(Exists(path)) << "capacity " << capacity;
  }
}

TEST(MemoryFile, RestartedContentKeepsNoStaleBytes) {
  ScratchFolder folder;
  struct Case {
    const char* name;
    unsigned capacity;
    std::string first, second;
  } cases[] = {
      {"memory, then spilled", 8, "abcdef", "0123456789"},
      {"spilled, then shorter", 4, "abcdefghij", "xy"},
      {"memory, then shorter", 64, "abcdefghij", "xy"},
  };
  for (const Case& c : cases) {
    std::string path = folder / "restarted";
    FileLocation location(path.c_str());
    MemoryFile file(location, c.capacity);
    file << ConstData(c.first.c_str());
    // Restarting has to drop the old length too, or "xy" over "abcdefghij" would read back as
    // "xycdefghij".
    file.Start();
    file << ConstData(c.second.c_str());
    EXPECT_EQ(file.Length(), c.second.size()) << c.name;
    EXPECT_EQ(ReadBack(file, 3), c.second) << c.name;
    file.WriteToFile();
    EXPECT_EQ(ReadWholeFile(path), c.second) << c.name;
  }
}

TEST(MemoryFile, FinishedSpilledContentStaysOnDisk) {
  ScratchFolder folder;
  std::string path = folder / "finished";
  FileLocation location(path.c_str());
  MemoryFile file(location, 4);
  file << ConstData("abcdefghij");
  file.WriteToFile();
  EXPECT_TRUE(file.OnDisk());
  // The memory buffer is stale now: finishing again keeps the file as it is, and
  // reading or writing no longer reaches the closed file.
  file.WriteToFile();
  EXPECT_EQ(ReadWholeFile(path), "abcdefghij");
  // Start on the closed file neither throws nor opens it again; the error comes with the read or
  // write that follows.
  file.Start();
  unsigned char bytes[16];
  Buffer buffer(bytes, sizeof bytes);
  EXPECT_THROW(file >> buffer, FileNotOpenError);
  EXPECT_THROW(file << ConstData("x"), FileNotOpenError);
  EXPECT_EQ(ReadWholeFile(path), "abcdefghij");
}
