/*
 * Writes compressed files with Python and checks what ReadCompressedFile delivers to a
 * DataReceiver, a LineReceiver or a MessageReceiver. The recorders keep events and bytes as they
 * come, so a full run shows as a start, the content and an end. A file that is cut short gives a
 * start without an end, and one with wrong first bytes gives nothing. The last test runs
 * CompressedFileReadingLoop directly, where the caller compares the checksums itself.
 */
#include "Platform/Universe/Foundation/ReadCompressedFile.h"

#include "Platform/Compression/CompressionErrors.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Foundation/CompressedFileReadingLoop.h"
#include "Platform/Universe/MIME/MessageReceiver.h"
#include "Platform/Universe/Receivers/DataReceiver.h"
#include "Platform/Universe/Receivers/LineReceiver.h"
#include "tests/Platform/Compression/CompressionFixtures.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using compression_fixtures::Python;
using test_support::ReadWholeFile;
using test_support::ScratchFolder;
using test_support::WriteWholeFile;

namespace {

// Writes a compressed file of the content with Python's zlib.
std::string Compressed(const ScratchFolder& folder, const std::string& content) {
  // The names are fixed, so a second call with the same folder overwrites the first result.
  WriteWholeFile(folder / "content", content);
  std::string path = folder / "content.sc";
  EXPECT_EQ(Python("write '" + path + "' '" + folder / "content" + "'"), 0);
  return path;
}

// Stands in for both kinds of receiver, so a test must cast it to one base to pick the
// ReadCompressedFile overload. Line breaks are kept as '|', which tells them from '\n' bytes
// received as data. Start clears nothing, so each run needs a new Recorder.
struct Recorder : DataReceiver, LineReceiver {
  std::vector<std::string> events;
  std::string bytes;
  size_t largestPiece = 0;
  void Start() override { events.push_back("start"); }
  void Receive(ConstData data) override {
    bytes += MakeString(data);
    largestPiece = std::max(largestPiece, data.Length());
  }
  void ReceiveEnd() override { events.push_back("end"); }
  void Start(unsigned long) override { events.push_back("start"); }
  void ReceiveLineBreak(Range<unsigned long>) override { bytes += '|'; }
  void ReceiveEnd(unsigned long) override { events.push_back("end"); }
};

// The values of all fields run together in one Recorder; just the names are kept apart.
struct MessageRecorder : MessageReceiver {
  std::vector<std::string> fields;
  Recorder body;
  Recorder value;
  DataReceiver& StartField(unsigned long, ConstData name) override {
    fields.push_back(MakeString(name));
    return value;
  }
  LineReceiver& StartBody(unsigned long) override { return body; }
};

}  // namespace

TEST(ReadCompressedFile, FeedsTheWholeContentInChunks) {
  ScratchFolder folder;
  std::string content;
  for (int i = 0; content.size() < 50000; ++i) content += "line " + std::to_string(i) + "\n";
  std::string path = Compressed(folder, content);

  Recorder data;
  ReadCompressedFile(FileLocation(path.c_str()), static_cast<DataReceiver&>(data));
  EXPECT_EQ(data.bytes, content);
  EXPECT_EQ(data.events, (std::vector<std::string>{"start", "end"}));
  // largestPiece is the maximum over the run, so this one check covers every piece.
  EXPECT_LE(data.largestPiece, CompressedFileReadingLoop::cChunkSize);

  Recorder lines;
  ReadCompressedFile(FileLocation(path.c_str()), static_cast<LineReceiver&>(lines));
  std::string expected = content;
  // The content has no '\r' and ends in '\n', so each line, the last one too, gives exactly one
  // '|'.
  for (char& c : expected)
    if (c == '\n') c = '|';
  EXPECT_EQ(lines.bytes, expected);
}

TEST(ReadCompressedFile, ParsesAMessage) {
  ScratchFolder folder;
  std::string path =
      Compressed(folder, "Content-Type: multipart/x-directory2\r\nVersion: 7\r\n\r\nfirst\r\nsecond\r\n");
  MessageRecorder message;
  ReadCompressedFile(FileLocation(path.c_str()), message);
  // Names arrive in lower case, and the blank line after the fields ends them without becoming
  // part of the body.
  EXPECT_EQ(message.fields, (std::vector<std::string>{"content-type", "version"}));
  EXPECT_EQ(message.body.bytes, "first|second|");
}

TEST(ReadCompressedFile, EmptyContentGivesStartAndEndOnly) {
  ScratchFolder folder;
  std::string path = Compressed(folder, "");
  Recorder data;
  ReadCompressedFile(FileLocation(path.c_str()), static_cast<DataReceiver&>(data));
  EXPECT_EQ(data.events, (std::vector<std::string>{"start", "end"}));
  EXPECT_EQ(data.bytes, "");
}

TEST(ReadCompressedFile, FailuresPassOnWithoutReceiveEnd) {
  ScratchFolder folder;
  std::string good = ReadWholeFile(Compressed(folder, std::string(20000, 'z') + "tail"));
  std::string cut = folder / "cut.sc";
  // The opening bytes are still right, so Start is called before the missing end is noticed.
  WriteWholeFile(cut, good.substr(0, good.size() - 6));
  Recorder data;
  EXPECT_THROW(ReadCompressedFile(FileLocation(cut.c_str()), static_cast<DataReceiver&>(data)),
               UnexpectedEndOfCompressedFile);
  // A receiver may by now hold part of the content, and it can take that as complete only once
  // ReceiveEnd has come.
  EXPECT_EQ(data.events, (std::vector<std::string>{"start"}));

  std::string plain = folder / "plain.txt";
  WriteWholeFile(plain, "Content-Type: text/plain\r\n\r\n");
  Recorder none;
  EXPECT_THROW(ReadCompressedFile(FileLocation(plain.c_str()), static_cast<DataReceiver&>(none)),
               FileStartingBytesNotRecognized);
  // The starting bytes are checked before Start, so the receiver is never touched.
  EXPECT_TRUE(none.events.empty());
}

TEST(CompressedFileReadingLoop, LetsTheCallerCheckTheCRCAfterTheLoop) {
  ScratchFolder folder;
  std::string path = Compressed(folder, "123456789");
  FileReadingPath file(FileLocation(path.c_str()));
  unsigned char chunk[4];
  std::string content;
  CompressedFileReadingLoop loop(Data(chunk, sizeof chunk), file);
  // Nine bytes through a four-byte buffer take at least three rounds, so each piece is copied out
  // before ++loop moves on.
  for (; loop.Unfinished(); ++loop) content += MakeString(loop.Current());
  EXPECT_EQ(content, "123456789");
  // One sum is stored in the file and the other is built up from the content, so they can be
  // compared only after the loop has run to its end.
  EXPECT_EQ(loop.Reader().StoredCRC(), 0xFC891918u);
  EXPECT_EQ(loop.Reader().Checksum().GetSum(), 0xFC891918u);
}
