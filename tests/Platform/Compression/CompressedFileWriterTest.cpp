#include "Platform/Compression/CompressedFileWriter.h"

#include "CompressionFixtures.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileWritingPath.h"

#include <gtest/gtest.h>

#include <string>

using namespace compression_fixtures;

namespace {

void WriteCompressed(const std::string& path, const std::string& content, size_t piece)
{
  FileWritingPath file(FileLocation(path.c_str()), FileWritingPath::OpenNewFileOrAsNewFile());
  CompressedFileWriter writer(file);
  for (size_t at = 0; at < content.size(); at += piece)
    writer << ConstData(content.data() + at, std::min(piece, content.size() - at));
  writer.End();
}

} // namespace

TEST(CompressedFileWriter, PythonReadsBackWhatItWrites)
{
  ScratchFolder folder;
  struct Case {
    const char* name;
    std::string content;
    size_t piece;
  } cases[] = {
      {"empty", "", 1},
      {"check text", "123456789", 4},
      {"text", Text(300000), 7000},
      {"zeros", std::string(1 << 20, '\0'), 1 << 16},
      {"random", RandomBytes(200000, 1), 100000},
  };
  for (const Case& c : cases) {
    WriteAll(folder / "content", c.content);
    WriteCompressed(folder / "out.sc", c.content, c.piece);
    EXPECT_EQ(Python("check '" + folder / "out.sc" + "' '" + folder / "content" + "'"), 0) << c.name;
  }
}

TEST(CompressedFileWriter, WritesTheTagAndTheBigEndianCRC)
{
  ScratchFolder folder;
  WriteCompressed(folder / "check.sc", "123456789", 9);
  std::string bytes = ReadAll(folder / "check.sc");
  ASSERT_GT(bytes.size(), 12u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("##SC001\0", 8));
  EXPECT_EQ(bytes.substr(8, 4), "\xFC\x89\x19\x18");

  WriteCompressed(folder / "empty.sc", "", 1);
  EXPECT_EQ(ReadAll(folder / "empty.sc").substr(8, 4), std::string(4, '\0'));
}

TEST(CompressedFileWriter, OutputReachesTheFileInWholeBlocksUntilEnd)
{
  ScratchFolder folder;
  const std::string path = folder / "random.sc";
  const std::string content = RandomBytes(3 << 20, 2); // does not compress
  {
    FileWritingPath file(FileLocation(path.c_str()), FileWritingPath::OpenNewFileOrAsNewFile());
    CompressedFileWriter writer(file);
    const size_t piece = 50000;
    for (size_t at = 0; at < content.size(); at += piece) {
      writer << ConstData(content.data() + at, std::min(piece, content.size() - at));
      EXPECT_EQ((FileSize(path) - 12) % 32768, 0) << "after " << at;
    }
    EXPECT_GT(FileSize(path), 3 << 19);
    // Until End the CRC is the placeholder.
    EXPECT_EQ(ReadAll(path).substr(8, 4), std::string(4, '\xFF'));
    writer.End();
  }
  WriteAll(folder / "content", content);
  EXPECT_EQ(Python("check '" + path + "' '" + folder / "content" + "'"), 0);
}
