/*
 * Checks reading and writing at positions through paths that hold the open file. Each reader or
 * writer keeps its own position and moves it by the bytes it transferred, so several can share one
 * path without disturbing each other. The kind of target decides what a short read means: a Data
 * range must be filled whole, while a Buffer takes what there is. A path without an open file is
 * noticed at the first transfer and not when the reader or writer is built.
 */
#include "Platform/Universe/Files/FileReader.h"

#include "FilesTestSupport.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"

namespace {

class FileReaderTest : public files_test::ScratchFolderTest {
protected:
  FileLocation At(const char* name) { return FileLocation(Path(name).c_str()); }
};

TEST_F(FileReaderTest, TwoWritersOnOnePathInterleaveByTheirOwnPositions) {
  FileWritingPath path(At("f"), FileWritingPath::OpenNewFile());
  FileWriter first(path, 0), second(path, 4);
  // The second writer fills bytes 4 to 7 before the first has written anything, then puts "!" at
  // 8. The first fills 0 and 1, then 2 and 3, so the end positions are 9 and 4.
  second << ConstData("WXYZ");
  first << ConstData("ab");
  second << ConstData("!");
  first << ConstData("cd");
  EXPECT_EQ(first.Position(), 4u);
  EXPECT_EQ(second.Position(), 9u);
  EXPECT_EQ(test_support::ReadWholeFile(Path("f")), "abcdWXYZ!");
  first << ConstData();  // nothing to write
  EXPECT_EQ(first.Position(), 4u);
}

TEST_F(FileReaderTest, PositionedReadsFillBuffersAndRanges) {
  test_support::WriteWholeFile(Path("f"), "0123456789");
  FileReadingPath path(At("f"));
  FileReader reader(path, 3);
  EXPECT_TRUE(reader.Unfinished());

  unsigned char bytes[4];
  reader >> Data(bytes, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "3456");
  EXPECT_EQ(reader.Position(), 7u);

  // A buffer read may be short at the end of the file, and is no error.
  unsigned char room[8];
  Buffer buffer(Data(room, sizeof room));
  // Position 7 leaves three of the ten bytes for a buffer of eight, so "789" arrives and the
  // reader is finished.
  reader >> buffer;
  EXPECT_EQ(MakeString(buffer.Written()), "789");
  EXPECT_TRUE(reader.Finished());
  // A further read at the end adds nothing and does not throw, so callers have to watch Finished()
  // to know when to stop.
  reader >> buffer;
  EXPECT_EQ(buffer.WrittenLength(), 3u);

  // A range read must be filled whole.
  reader.SetPosition(8);
  // From position 8 only two bytes are left for a range of four.
  EXPECT_THROW(reader >> Data(bytes, 4), EndOfFileError);
}

TEST_F(FileReaderTest, ReadingUntilFullStopsAtTheBuffersEndOrTheFilesEnd) {
  struct Case {
    const char* what;
    const char* content;
    uint64_t from;
    size_t room;
    const char* read;
  } cases[] = {
      {"the buffer ends first", "0123456789", 2, 5, "23456"},
      {"the file ends first", "0123456789", 6, 8, "6789"},
      {"at the end", "0123456789", 10, 4, ""},
      {"past the end", "0123456789", 12, 4, ""},
      {"an empty file", "", 0, 4, ""},
      {"no room", "0123456789", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::WriteWholeFile(Path("f"), c.content);
    FileReadingPath path(At("f"));
    FileReader reader(path, c.from);
    // What the buffer held before is kept; the read goes on after it.
    unsigned char room[16] = {'>'};
    Buffer buffer(Data(room, 1 + c.room));
    // Marks the ">" as already written, so the read has to start at the second byte of the buffer.
    buffer.Advance(1);
    reader.ReadUntilFull(buffer);
    EXPECT_EQ(MakeString(buffer.Written()), std::string(">") + c.read);
    // The position moves only by the bytes that were read: a start at 12, past the end, stays at
    // 12 and is not pulled back to 10.
    EXPECT_EQ(reader.Position(), c.from + std::string(c.read).size());
  }
  FileReadingPath closed;
  FileReader reader(closed, 0);
  unsigned char byte;
  Buffer buffer(Data(&byte, 1));
  // The buffer has room for one byte, so a read really is attempted and the missing file cannot go
  // unnoticed.
  EXPECT_THROW(reader.ReadUntilFull(buffer), FileNotOpenError);
}

TEST_F(FileReaderTest, WriterConsumesABufferAndReaderSharesAWritingPath) {
  FileWritingPath path(At("f"), FileWritingPath::OpenNewFile());
  ConstBuffer in(ConstData("buffered"));
  FileWriter writer(path, 0);
  // Writing from a ConstBuffer also moves that buffer on, so a second write of it would find
  // nothing left.
  writer << in;
  EXPECT_TRUE(in.AtEnd());
  // A reader accepts a writing path as well, so written bytes can be read back without opening the
  // file again. From position 2 of "buffered", three bytes are "ffe".
  FileReader reader(path, 2);
  unsigned char bytes[3];
  reader >> Data(bytes, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "ffe");
}

TEST_F(FileReaderTest, ClosedPathsAreRefused) {
  // Built without a location, the path holds no open file, yet the reader's constructor accepts
  // it.
  FileReadingPath closed;
  FileReader reader(closed, 0);
  unsigned char byte;
  EXPECT_THROW(reader >> Data(&byte, 1), FileNotOpenError);
  FileWritingPath nothing;
  FileWriter writer(nothing, 0);
  EXPECT_THROW(writer << ConstData("x"), FileNotOpenError);
}

}  // namespace
