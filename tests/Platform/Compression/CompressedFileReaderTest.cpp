/*
 * Checks the reader against files from an independent Python writer, so a mistake shared by this
 * library's own writer and reader cannot hide. The content goes into a scratch folder, the script
 * turns it into a compressed file, and the reader drains that file in reads of various sizes. A
 * reader is first started on a file, by its constructor or by Start, then read to the end, and
 * VerifyContent comes last. The final test damages a good file and pins down which of these steps
 * refuses it.
 */
#include "Platform/Compression/CompressedFileReader.h"

#include "CompressionFixtures.h"
#include "Platform/Compression/CompressionErrors.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace compression_fixtures;
using test_support::ReadWholeFile;
using test_support::ScratchFolder;
using test_support::WriteWholeFile;

namespace {

// Reads the whole content in Buffer reads of `chunk` bytes.
std::string ReadInChunks(CompressedFileReader& reader, size_t chunk) {
  std::string content;
  std::vector<unsigned char> bytes(chunk);
  while (reader.Unfinished()) {
    // A new Buffer each round starts empty over the same storage, which still holds the bytes of
    // the round before.
    Buffer buffer(bytes.data(), bytes.size());
    reader >> buffer;
    // Only WrittenLength bytes are new. A read may fill less than the chunk, and the rest of the
    // vector would be stale data.
    content.append(reinterpret_cast<const char*>(bytes.data()), buffer.WrittenLength());
  }
  return content;
}

// Writes content with the Python writer, as the server would.
std::string PythonFile(const ScratchFolder& folder, const std::string& content, const char* tag = nullptr) {
  // The content travels in a file, not on the command line, because it may hold NULs and quotes.
  // Each call overwrites both files, so a path from an earlier call then leads to the newer
  // content.
  WriteWholeFile(folder / "content", content);
  std::string path = folder / "python.sc";
  std::string arguments = "write '" + path + "' '" + folder / "content" + "'";
  if (tag != nullptr) arguments += std::string(" '") + tag + "'";
  // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
  EXPECT_EQ(Python(arguments), 0);
  return path;
}

}  // namespace

TEST(CompressedFileReader, ReadsWhatPythonWrites) {
  ScratchFolder folder;
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"check text", "123456789"},
      {"text", Text(200000)},
      // Inflation can hold bytes after taking the last input byte.
      {"zeros", std::string(1 << 20, '\0')},
      {"random", RandomBytes(100000, 3)},
  };
  for (const Case& c : cases) {
    std::string path = PythonFile(folder, c.content);
    // The zeros are 1048576 bytes, a multiple of 2048 and 65536 but not of 1000, so the content's
    // end falls both on a chunk boundary and inside a chunk.
    for (size_t chunk : {size_t(1000), size_t(2048), size_t(65536)}) {
      FileReadingPath file(FileLocation(path.c_str()));
      auto reader = std::make_unique<CompressedFileReader>(file);
      EXPECT_EQ(ReadInChunks(*reader, chunk), c.content) << c.name << " in " << chunk;
      EXPECT_TRUE(reader->Finished());
      EXPECT_NO_THROW(reader->VerifyContent()) << c.name;
    }
  }
}

TEST(CompressedFileReader, FillsWholeRangesAndRefusesToReadPastTheContent) {
  ScratchFolder folder;
  const std::string content = Text(5000);
  std::string path = PythonFile(folder, content);
  FileReadingPath file(FileLocation(path.c_str()));
  auto reader = std::make_unique<CompressedFileReader>(file);
  std::string got(4000, '\0');
  *reader >> Data(&got[0], got.size());
  EXPECT_EQ(got, content.substr(0, 4000));
  // After 4000 of the 5000 bytes, 1000 are left, so 1001 asks for just one too many. A Data range
  // must be filled whole or the read throws, while a Buffer reports how much it got.
  std::string rest(1001, '\0');
  EXPECT_THROW(*reader >> Data(&rest[0], rest.size()), UnexpectedEndOfCompressedFile);
}

TEST(CompressedFileReader, EmptyContentRoundTrips) {
  ScratchFolder folder;
  std::string path = PythonFile(folder, "");
  FileReadingPath file(FileLocation(path.c_str()));
  auto reader = std::make_unique<CompressedFileReader>(file);
  unsigned char bytes[16];
  // Room for 16 bytes and none to come: the read has to report zero length instead of throwing.
  Buffer buffer(bytes, sizeof bytes);
  *reader >> buffer;
  EXPECT_EQ(buffer.WrittenLength(), 0u);
  EXPECT_TRUE(reader->Finished());
  EXPECT_EQ(reader->StoredCRC(), 0u);
  EXPECT_NO_THROW(reader->VerifyContent());
}

TEST(CompressedFileReader, ReadsTheStoredFormUnchanged) {
  ScratchFolder folder;
  const std::string content = RandomBytes(70000, 4);
  std::string path = PythonFile(folder, content, "##SN001X");
  FileReadingPath file(FileLocation(path.c_str()));
  auto reader = std::make_unique<CompressedFileReader>(file);
  EXPECT_EQ(ReadInChunks(*reader, 3000), content);
  EXPECT_NO_THROW(reader->VerifyContent());
}

TEST(CompressedFileReader, RefusesDamagedFiles) {
  ScratchFolder folder;
  const std::string content = Text(100000);
  const std::string good = ReadWholeFile(PythonFile(folder, content));
  // The offsets below rely on this: size() - 20 would wrap round for a tiny file, and the middle
  // byte has to lie beyond the 12 header bytes.
  ASSERT_GT(good.size(), 100u);

  // The error object is passed only for its type, which decltype hands to EXPECT_THROW. Despite
  // the name, the check serves all three stages.
  auto refusedAtStartWith = [](auto error) {
    return [error](const std::function<void()>& run) { EXPECT_THROW(run(), decltype(error)); };
  };
  std::string flippedStream = good;
  flippedStream[good.size() / 2] ^= 0x40;
  std::string flippedCRC = good;
  // Bytes 8 to 11 hold the stored CRC, so this spoils the CRC and leaves the tag and the stream
  // intact.
  flippedCRC[10] ^= 0x01;
  std::string wrongTag = good;
  wrongTag[6] = '2';

  struct Damage {
    const char* name;
    std::string bytes;
    int stage;  // 0: Start refuses, 1: the read refuses, 2: only the CRC check refuses
    std::function<void(const std::function<void()>&)> expect;
  } cases[] = {
      {"tag ##SC002", wrongTag, 0, refusedAtStartWith(FileStartingBytesNotRecognized())},
      {"empty file", "", 0, refusedAtStartWith(FileStartingBytesNotRecognized())},
      {"plain text", "Content-Type: text/plain\r\n\r\nhello\r\n", 0,
       refusedAtStartWith(FileStartingBytesNotRecognized())},
      {"header cut short", good.substr(0, 10), 0, refusedAtStartWith(UnexpectedEndOfCompressedFile())},
      {"stream cut short", good.substr(0, good.size() - 20), 1, refusedAtStartWith(UnexpectedEndOfCompressedFile())},
      {"flipped stream byte", flippedStream, 1, refusedAtStartWith(FormatError())},
      {"bytes after the stream", good + "trailing", 1, refusedAtStartWith(FormatError())},
      {"bytes after the stream, next block", good + std::string(40000, 'x'), 1, refusedAtStartWith(FormatError())},
      {"flipped CRC byte", flippedCRC, 2, refusedAtStartWith(FormatError())},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    std::string path = folder / "damaged.sc";
    WriteWholeFile(path, d.bytes);
    FileReadingPath file(FileLocation(path.c_str()));
    // Built without a file so that Start is a call of its own, and its refusal can be told from
    // one during reading.
    auto reader = std::make_unique<CompressedFileReader>();
    if (d.stage == 0) {
      d.expect([&] { reader->Start(file); });
      continue;
    }
    reader->Start(file);
    if (d.stage == 1) {
      d.expect([&] { ReadInChunks(*reader, 4096); });
      continue;
    }
    // With only the stored CRC changed, the content still comes out whole, and the mismatch shows
    // up in VerifyContent alone.
    EXPECT_EQ(ReadInChunks(*reader, 4096), content);
    d.expect([&] { reader->VerifyContent(); });
  }
}
