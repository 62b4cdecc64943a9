/*
 * Checks the loop that reads a range of a file chunk by chunk into memory supplied by the caller.
 * The first chunk is read when the loop starts, so Current() can be used at once, and each ++
 * fetches the next one. A range that reaches past the end of the file delivers the bytes that
 * exist and throws only when more are needed.
 */
#include "Platform/Universe/Files/FileReadingLoop.h"

#include <fcntl.h>
#include <unistd.h>

#include "FilesTestSupport.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileReadingPath.h"

namespace {

class FileReadingLoopTest : public files_test::ScratchFolderTest {
protected:
  // Reads [from, to) through a loop with a chunk of chunkBytes; records chunk sizes.
  std::string ReadRange(uint64_t from, uint64_t to, size_t chunkBytes, std::vector<size_t>* sizes = nullptr) {
    FileReadingPath path(FileLocation(Path("f").c_str()));
    std::vector<unsigned char> chunk(chunkBytes);
    std::string out;
    for (FileReadingLoop loop(Data(chunk.data(), chunk.size()), path, from, to); loop.Unfinished(); ++loop) {
      // The bytes are copied out before ++, which reads the next chunk into the same memory.
      out += MakeString(loop.Current());
      if (sizes) sizes->push_back(loop.Current().Length());
    }
    return out;
  }
};

TEST_F(FileReadingLoopTest, ReadsARangeInChunks) {
  std::string content;
  for (int i = 0; i < 100; ++i) content += static_cast<char>('!' + i % 90);
  test_support::WriteWholeFile(Path("f"), content);
  std::vector<size_t> sizes;
  // The end is exclusive: 28 - 5 = 23 bytes, which come as three full chunks of 7 and a last one
  // of 2.
  EXPECT_EQ(ReadRange(5, 28, 7, &sizes), content.substr(5, 23));
  EXPECT_EQ(sizes, std::vector<size_t>({7, 7, 7, 2}));
  EXPECT_EQ(ReadRange(0, 100, 1024), content);

  FileReadingPath path(FileLocation(Path("f").c_str()));
  unsigned char chunk[16];
  // Without an end position the range runs to the end of the file.
  FileReadingLoop toEnd(Data(chunk, sizeof chunk), path, 90);
  EXPECT_EQ(MakeString(toEnd.Current()), content.substr(90));
  FileReadingLoop byRange(Data(chunk, sizeof chunk), path, Range<unsigned long>(1, 3));
  EXPECT_EQ(MakeString(byRange.Current()), content.substr(1, 2));
}

TEST_F(FileReadingLoopTest, EmptyRangeIsFinishedAtOnce) {
  test_support::WriteWholeFile(Path("f"), "abc");
  EXPECT_EQ(ReadRange(2, 2, 8), "");
  // A range that ends before it starts counts as empty; subtracting 3 from 1 in unsigned numbers
  // would give a huge length instead.
  EXPECT_EQ(ReadRange(3, 1, 8), "");
}

TEST_F(FileReadingLoopTest, RangePastTheEndDeliversWhatExistsThenThrows) {
  test_support::WriteWholeFile(Path("f"), "abcdef");
  FileReadingPath path(FileLocation(Path("f").c_str()));
  unsigned char chunk[4];
  FileReadingLoop loop(Data(chunk, sizeof chunk), path, 2, 20);
  EXPECT_EQ(MakeString(loop.Current()), "cdef");
  // Of the 18 bytes asked for, only four exist. They have been delivered, so the error comes with
  // the step that finds nothing more.
  EXPECT_THROW(++loop, FileReadingLoopEndOfFileError);
  FileReadingLoop pastEnd(Data(chunk, sizeof chunk));
  // Position 6 is already the end of the file, so the first chunk is missing and Start itself
  // throws.
  EXPECT_THROW(pastEnd.Start(path, 6, 7), FileReadingLoopEndOfFileError);
}

TEST_F(FileReadingLoopTest, PositionsBeyondFourGibibytesWork) {
  // A sparse file: no disk space, but offsets that do not fit in 32 bits.
  const uint64_t tail = (uint64_t{5} << 30) + 100;
  int fd = ::open(Path("f").c_str(), O_CREAT | O_WRONLY, 0666);
  ASSERT_GE(fd, 0);
  // Cut to 32 bits, an offset of 5 GiB + 100 would become 1 GiB + 100, so a narrowed position
  // would land in the wrong place.
  ASSERT_EQ(::pwrite(fd, "tail", 4, static_cast<off_t>(tail)), 4);
  ::close(fd);

  FileReadingPath path(FileLocation(Path("f").c_str()));
  EXPECT_EQ(path.Length(), tail + 4);
  // The two bytes before the tail lie in the hole and read as zeros. The length 6 is given because
  // the expected text would otherwise end at its first zero byte.
  EXPECT_EQ(ReadRange(tail - 2, tail + 4, 3), std::string("\0\0tail", 6));
}

}  // namespace
