/*
 * Checks the compressed file writer by its bytes on disk and by an independent Python checker that
 * compares the file with the plain content. Given a FileLocation, the writer keeps the old file in
 * place until End. Given a FileWritingPath, it writes to that file as it goes: the header with a
 * placeholder CRC, then whole blocks, and at End the remainder and the real CRC. Content goes in
 * between the start and End, and the tests also break that order, kill the writer and make its
 * writes fail.
 */
#include "Platform/Compression/CompressedFileWriter.h"

#include "CompressionFixtures.h"
#include "Platform/Compression/CompressionErrors.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/Platform/Universe/Files/FilesTestSupport.h"
#include "tests/TestSupport/WholeFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace compression_fixtures;
using test_support::ReadWholeFile;
using test_support::ScratchFolder;
using test_support::WriteWholeFile;

namespace {

// Empty content makes no write call at all, only End. The piece must not be zero, or the loop
// would not advance; the last piece is cut to what is left, so nine bytes in pieces of 4 go in as
// 4, 4 and 1.
void WriteCompressed(const std::string& path, const std::string& content, size_t piece) {
  FileWritingPath file(FileLocation(path.c_str()), FileWritingPath::OpenNewFileOrAsNewFile());
  CompressedFileWriter writer(file);
  for (size_t at = 0; at < content.size(); at += piece)
    writer << ConstData(content.data() + at, std::min(piece, content.size() - at));
  writer.End();
}

void Add(CompressedFileWriter& writer, const std::string& content) {
  writer << ConstData(content.data(), content.size());
}

// The names in a folder other than "." and "..", through the C library.
std::vector<std::string> Names(const std::string& folder) {
  // A folder that cannot be opened gives an empty list, and the names keep the order readdir
  // returns, unsorted.
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

}  // namespace

TEST(CompressedFileWriter, UnderANameTheFileAppearsWholeAtEnd) {
  ScratchFolder folder;
  const std::string path = folder / "out.sc";
  const std::string content = RandomBytes(200000, 3);  // several blocks of output
  WriteWholeFile(path, "old file");
  {
    CompressedFileWriter writer(FileLocation(path.c_str()));
    Add(writer, content);
    // All the content has been handed over by now, yet a reader of this name still sees the old
    // file.
    EXPECT_EQ(ReadWholeFile(path), "old file");
    writer.End();
  }
  WriteWholeFile(folder / "content", content);
  EXPECT_EQ(Python("check '" + path + "' '" + folder / "content" + "'"), 0);
  EXPECT_EQ(Names(folder / "").size(), 2u);  // the file and the content, no staging file
}

TEST(CompressedFileWriter, UnderANameAWriterStoppedBeforeEndKeepsTheOldFile) {
  ScratchFolder folder;
  const std::string path = folder / "out.sc";
  const std::string old = RandomBytes(5000, 4);
  const std::string content = RandomBytes(200000, 5);

  // A failure before End.
  WriteWholeFile(path, old);
  // The exception destroys the writer without End having run. The checks after it show that this
  // leaves the old file intact and no staging file behind.
  EXPECT_THROW(
      {
        CompressedFileWriter writer(FileLocation(path.c_str()));
        Add(writer, content);
        throw std::runtime_error("the content could not be read to its end");
      },
      std::runtime_error);
  // Comparing inside EXPECT_TRUE keeps thousands of binary bytes out of the failure message.
  EXPECT_TRUE(ReadWholeFile(path) == old);
  EXPECT_EQ(Names(folder / ""), std::vector<std::string>{"out.sc"});

  // A writer killed mid-write.
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    CompressedFileWriter writer(FileLocation(path.c_str()));
    Add(writer, content);
    // SIGKILL cannot be caught, so no destructor runs and nothing is tidied up, unlike in the
    // exception case above.
    raise(SIGKILL);
    // Reached only if the signal did not end the child. It keeps the child from running on into
    // the rest of the test, and the parent then sees a normal exit and fails.
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WTERMSIG has a meaning only for a child ended by a signal, hence the ASSERT before it.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_TRUE(ReadWholeFile(path) == old);
  // What the killed writer left is a staging file, recognised as such.
  for (const std::string& name : Names(folder / "")) {
    if (name != "out.sc") {
      EXPECT_TRUE(StagedFile::IsStagingNameOf("out.sc", name.c_str())) << name;
    }
  }
}

TEST(CompressedFileWriter, PythonReadsBackWhatItWrites) {
  ScratchFolder folder;
  // The piece sizes vary how content meets the writer: no piece at all for the empty case, 43 for
  // the text with a last one of 6000 bytes, and 16 equal ones for the zeros.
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
    WriteWholeFile(folder / "content", c.content);
    WriteCompressed(folder / "out.sc", c.content, c.piece);
    EXPECT_EQ(Python("check '" + folder / "out.sc" + "' '" + folder / "content" + "'"), 0) << c.name;
  }
}

TEST(CompressedFileWriter, WritesTheTagAndTheBigEndianCRC) {
  ScratchFolder folder;
  WriteCompressed(folder / "check.sc", "123456789", 9);
  std::string bytes = ReadWholeFile(folder / "check.sc");
  ASSERT_GT(bytes.size(), 12u);
  // The tag's eighth byte is a NUL, so the expected string needs its length given; a plain literal
  // would compare as seven bytes.
  EXPECT_EQ(bytes.substr(0, 8), std::string("##SC001\0", 8));
  EXPECT_EQ(bytes.substr(8, 4), "\xFC\x89\x19\x18");

  WriteCompressed(folder / "empty.sc", "", 1);
  // The CRC of empty content is zero, which differs from the 0xFF placeholder, so this also shows
  // that End wrote it.
  EXPECT_EQ(ReadWholeFile(folder / "empty.sc").substr(8, 4), std::string(4, '\0'));
}

TEST(CompressedFileWriter, OutputReachesTheFileInWholeBlocksUntilEnd) {
  ScratchFolder folder;
  const std::string path = folder / "random.sc";
  const std::string content = RandomBytes(3 << 20, 2);  // does not compress
  {
    FileWritingPath file(FileLocation(path.c_str()), FileWritingPath::OpenNewFileOrAsNewFile());
    CompressedFileWriter writer(file);
    const size_t piece = 50000;
    for (size_t at = 0; at < content.size(); at += piece) {
      writer << ConstData(content.data() + at, std::min(piece, content.size() - at));
      // Past the 12 header bytes the file may grow only by full blocks: 12, 32780 and 65548 pass.
      // A failed stat gives -1, and -13 leaves a remainder, so it fails too.
      EXPECT_EQ((FileSize(path) - 12) % 32768, 0) << "after " << at;
    }
    // Without this, a writer that held everything back until End would pass the loop with a
    // 12-byte file. The bound is 1572864 bytes, half of the content.
    EXPECT_GT(FileSize(path), 3 << 19);
    // Until End the CRC is the placeholder.
    EXPECT_EQ(ReadWholeFile(path).substr(8, 4), std::string(4, '\xFF'));
    writer.End();
  }
  WriteWholeFile(folder / "content", content);
  EXPECT_EQ(Python("check '" + path + "' '" + folder / "content" + "'"), 0);
}

// Content or an end with no stream to run is a compression failure: before Start, and
// after End has finished the stream. A finished file is left as it is.
TEST(CompressedFileWriter, RefusesContentAndAnEndWithoutAStream) {
  CompressedFileWriter unstarted;
  EXPECT_THROW(Add(unstarted, "content"), DeflateError);
  EXPECT_THROW(unstarted.End(), DeflateError);

  ScratchFolder folder;
  const std::string path = folder / "ended.sc";
  FileWritingPath file(FileLocation(path.c_str()), FileWritingPath::OpenNewFileOrAsNewFile());
  CompressedFileWriter writer(file);
  Add(writer, "123456789");
  writer.End();
  const std::string whole = ReadWholeFile(path);
  EXPECT_THROW(writer.End(), DeflateError);
  EXPECT_THROW(Add(writer, "more"), DeflateError);
  EXPECT_TRUE(ReadWholeFile(path) == whole);
  WriteWholeFile(folder / "content", "123456789");
  EXPECT_EQ(Python("check '" + path + "' '" + folder / "content" + "'"), 0);
}

// The file layer's write errors pass through unchanged. /dev/full takes no byte of the
// header, so Start fails and no stream is started; a file-size limit stops the output
// part-way, and the file keeps what was written, with the placeholder CRC.
TEST(CompressedFileWriter, PassesTheFileLayersWriteErrorsOn) {
  FileWritingPath full(FileLocation("/dev/full"), FileWritingPath::OpenExistingFile());
  CompressedFileWriter writer;
  EXPECT_THROW(writer.Start(full), FileDiskFullError);
  EXPECT_THROW(Add(writer, "content"), DeflateError);
  // The braces matter: with parentheses the statement would declare a new variable named full, and
  // no file would be opened for writing through the constructor.
  EXPECT_THROW(CompressedFileWriter{full}, FileDiskFullError);

  ScratchFolder folder;
  const std::string path = folder / "limited.sc";
  // That makes 32880 bytes. The 200000 random bytes need far more, so the limit is certain to be
  // hit.
  const long cLimitBytes = 12 + 32768 + 100;           // the header, one block, part of the next
  const std::string content = RandomBytes(200000, 6);  // does not compress
  fflush(nullptr);
  EXPECT_EQ(files_test::RunUnderFileSizeLimit(cLimitBytes,
                                              [&] {
                                                FileWritingPath file(FileLocation(path.c_str()),
                                                                     FileWritingPath::OpenNewFileOrAsNewFile());
                                                CompressedFileWriter limited(file);
                                                Add(limited, content);
                                                limited.End();
                                              }),
            files_test::LimitedWrite::failedWithFileError);
  // The write that crossed the limit still got its first 100 bytes in, after the 32780 of the
  // header and first block.
  EXPECT_EQ(FileSize(path), cLimitBytes);
  const std::string written = ReadWholeFile(path);
  EXPECT_EQ(written.substr(0, 8), std::string("##SC001\0", 8));
  EXPECT_EQ(written.substr(8, 4), std::string(4, '\xFF'));
}
