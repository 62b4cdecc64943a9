/*
 * Drives one HttpRestartableHandler by hand through the calls a download engine makes and checks
 * the exceptions, counters and files that result. Bind points the handler at a file, NeedToReceive
 * looks at the disk and settles the start offset, Request shows the header built from it, and
 * Answer plays a response. State passes between steps through the disk: 1_tmp holds the body so
 * far, 1_hash a 40-character header and one 40-character record per whole 10,000-byte chunk, and 1
 * the finished file. NeedToReceive comes before the answer, and ReceiveStart before the blocks.
 */
#include "DownloadManager/HttpRestartableHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "DownloadManager/DownloadErrors.h"
#include "DownloadManager/DownloadList.h"
#include "tests/DownloadManager/DownloadTestFiles.h"

namespace {

using download_test::Exists;
using download_test::HashFileOf;
using download_test::Sha1Hex;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// What a call sequence ended with: "ok" or the exception's name.
std::string Outcome(const std::function<void()>& call) {
  // A type not listed here goes through to the test framework, which reports it as a failure, so a
  // new handler exception needs its own clause before a case can expect it.
  try {
    call();
    return "ok";
  } catch (const HttpRestartableBadHttpStatus&) {
    return "HttpRestartableBadHttpStatus";
  } catch (const HttpRestartableSizeMismatch&) {
    return "HttpRestartableSizeMismatch";
  } catch (const HttpRestartableBadRangeSpecifier&) {
    return "HttpRestartableBadRangeSpecifier";
  } catch (const HttpRestartableBadContent&) {
    return "HttpRestartableBadContent";
  } catch (const HttpRestartableHashMismatch&) {
    return "HttpRestartableHashMismatch";
  } catch (const HttpHandlerCANCEL&) {
    return "HttpHandlerCANCEL";
  } catch (const HttpHandlerPAUSE&) {
    return "HttpHandlerPAUSE";
  } catch (const HttpHandlerKilled&) {
    return "HttpHandlerKilled";
  }
}

class HttpRestartableHandlerTest : public ::testing::Test {
protected:
  // Binds the handler to file 1 of the job folder.
  void Bind(const std::string& size, const std::string& hash, unsigned long limit = 0) {
    info = DownloadFileInfo(ConstData("http://127.0.0.1/f"), ConstData(size.c_str()), ConstData(hash.c_str()));
    handler.Set(info, Stringy("http://127.0.0.1/f"), FileLocation(folder.c_str()), 1, limit);
  }
  // The engine's calls for one answer: status, length (when not negative), header,
  // complete, then the body in the given blocks and its end.
  void Answer(int status, long long length, const std::string& header, const std::vector<std::string>& blocks) {
    // A throw at any step skips the rest, so an answer refused early never reaches ReceiveEnd.
    handler.SetStatusCode(status);
    if (length >= 0) handler.SetContentLength(static_cast<unsigned long>(length));
    handler.ProcessResponseHeader(header.c_str());
    handler.SetHeadersComplete();
    handler.ReceiveStart();
    for (const std::string& block : blocks) handler.Receive(block.data(), block.size());
    handler.ReceiveEnd();
  }
  std::string File(const std::string& name) const { return folder + "/" + name; }
  std::string Request() {
    Stringy request;
    handler.ProcessRequestHeader(request);
    return request.GetText();
  }

  // Members are built in this order and destroyed in reverse: folder needs root, and the handler
  // goes before the root it works under.
  const download_test::DownloadRoot root;
  const std::string folder = root.Folder("site/7");
  DownloadFileInfo info;
  HttpRestartableHandler handler;
};

TEST_F(HttpRestartableHandlerTest, SendsUserAgentRangeAndRateWithoutBlanks) {
  Bind("", "");
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(Request(), "User-Agent:Vantir VYRClient 4.1.4.7\r\nRange:bytes=0-\r\n");
  Bind("", "", 5000);
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(Request(),
            "User-Agent:Vantir VYRClient 4.1.4.7\r\nRange:bytes=0-\r\nx-vyr-download-bytespersecond:5000\r\n");
}

// Answers to a fresh file of 100 bytes, fed as the engine feeds them.
TEST_F(HttpRestartableHandlerTest, ChecksEachAnswerHeaderAgainstRangeAndSize) {
  const std::string body(100, 'x');
  // In the 2^64-1 row, last + 1 wraps to 0 in 64 bits and equals the stated total of 0, so
  // comparing those two alone would accept it. "range elsewhere" has a length of 90 that agrees
  // with 10-99; what is wrong is the start, since the request began at 0. In the "cut" row no
  // length was sent, so the fault shows at the end, when 100 bytes are held against 150.
  struct Case {
    const char* name;
    int status;
    long long length;
    const char* header;
    const char* size;
    const char* expected;
  } cases[] = {
      {"whole file", 200, 100, "http/1.0 200 ok\r\ncontent-length: 100\r\n", "size:100", "ok"},
      {"range to the end", 206, 100, "http/1.0 206 x\r\ncontent-range: bytes 0-99/100\r\n", "size:100", "ok"},
      {"range first in text", 206, 100, "content-range:\t bytes 0-99/100", "", "ok"},
      {"range name inside a value", 200, 100, "x-note: content-range: bytes 5-9/10\r\n", "size:100", "ok"},
      {"range short of the end", 206, 100, "content-range: bytes 0-98/100\r\n", "", "HttpRestartableBadRangeSpecifier"},
      {"range elsewhere", 206, 90, "content-range: bytes 10-99/100\r\n", "", "HttpRestartableBadRangeSpecifier"},
      {"range without total", 206, 100, "content-range: bytes 0-99\r\n", "", "HttpRestartableBadRangeSpecifier"},
      {"range without dash", 206, 100, "content-range: bytes 099/100\r\n", "", "HttpRestartableBadRangeSpecifier"},
      {"other unit", 206, 100, "content-range: items 0-99/100\r\n", "", "HttpRestartableBadRangeSpecifier"},
      {"unsatisfied form", 206, 100, "content-range: bytes */100\r\n", "", "HttpRestartableBadRangeSpecifier"},
      {"last past 64 bits", 206, 100, "content-range: bytes 0-18446744073709551616/0\r\n", "",
       "HttpRestartableBadRangeSpecifier"},
      {"last at 2^64-1", 206, 100, "content-range: bytes 0-18446744073709551615/0\r\n", "",
       "HttpRestartableBadRangeSpecifier"},
      {"range total against size", 206, 100, "content-range: bytes 0-99/100\r\n", "size:101",
       "HttpRestartableSizeMismatch"},
      {"length against size", 200, 100, "http/1.0 200 ok\r\n", "size:99", "HttpRestartableSizeMismatch"},
      {"not found", 404, 100, "http/1.0 404 no\r\n", "", "HttpRestartableBadHttpStatus"},
      {"below 200", 199, 100, "", "", "HttpRestartableBadHttpStatus"},
      {"above 299", 300, 100, "", "", "HttpRestartableBadHttpStatus"},
      {"cut, no length, size given", 200, -1, "http/1.0 200 ok\r\n", "size:150", "HttpRestartableSizeMismatch"},
      {"no length, no size", 200, -1, "http/1.0 200 ok\r\n", "", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A final file left by an "ok" case would make NeedToReceive return false. Leftover work files
    // may stay: 100 bytes hold no whole chunk, so the next case starts at 0 anyway.
    std::filesystem::remove(File("1"));
    Bind(c.size, "");
    ASSERT_TRUE(handler.NeedToReceive());
    EXPECT_EQ(Outcome([&] { Answer(c.status, c.length, c.header, {body}); }), c.expected);
    EXPECT_EQ(Exists(File("1")), std::string(c.expected) == "ok");
    handler.Reset();
  }
}

TEST_F(HttpRestartableHandlerTest, ResumesAfterTheLastGoodChunkAndDropsTheTail) {
  const std::string data = download_test::RandomBytes(30000);
  // 25,000 bytes kept, two whole chunks recorded.
  ASSERT_TRUE(WriteWholeFile(File("1_tmp"), data.substr(0, 25000)));
  // This gives 40 + 2 * 40 = 120 characters; the last 5,000 bytes are less than a chunk and have
  // no record, so they cannot be verified and are asked for again.
  ASSERT_TRUE(WriteWholeFile(File("1_hash"), HashFileOf(data.substr(0, 25000))));
  Bind("size:30000", "sha1:" + Sha1Hex(data));
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(handler.BytesReceived(), 20000u);
  EXPECT_NE(Request().find("Range:bytes=20000-\r\n"), std::string::npos);
  handler.SetStatusCode(206);
  // A resumed answer's length counts the remaining bytes: 20,000 on disk plus 10,000 to come make
  // the expected 30,000.
  handler.SetContentLength(10000);
  handler.ProcessResponseHeader("content-range: bytes 20000-29999/30000\r\n");
  handler.ReceiveStart();
  // The stale bytes 20,000-24,999 are gone, and the records after the second.
  EXPECT_EQ(ReadWholeFile(File("1_tmp")).size(), 20000u);
  EXPECT_EQ(ReadWholeFile(File("1_hash")).size(), 120u);
  // These bytes complete the third chunk. Its record has to be compared before ReceiveEnd, which
  // deletes the hash file.
  handler.Receive(data.data() + 20000, 10000);
  EXPECT_EQ(ReadWholeFile(File("1_hash")), HashFileOf(data));
  handler.ReceiveEnd();
  EXPECT_EQ(ReadWholeFile(File("1")), data);
  EXPECT_FALSE(Exists(File("1_tmp")));
  EXPECT_FALSE(Exists(File("1_hash")));
}

TEST_F(HttpRestartableHandlerTest, StartsAgainFromWorkFilesThatDoNotCheckOut) {
  const std::string data = download_test::RandomBytes(25000);
  std::string badFirst = HashFileOf(data);
  // Offset 40 is the first character after the header. The swap changes it whatever digit the
  // random data gave.
  badFirst[40] = badFirst[40] == 'a' ? 'b' : 'a';
  std::string badHeader = HashFileOf(data);
  badHeader[0] = 'H';
  struct Case {
    const char* name;
    // Of the full 120 characters, 79 leave the header and 39 of the first record's 40, and 40
    // leave the header with no record. Neither proves a whole chunk, so nothing can be resumed.
    std::string hashes;
  } cases[] = {{"header not hash1.0", badHeader},
               {"first record differs", badFirst},
               {"record cut short", HashFileOf(data).substr(0, 79)},
               {"header only", HashFileOf(data).substr(0, 40)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteWholeFile(File("1_tmp"), data));
    ASSERT_TRUE(WriteWholeFile(File("1_hash"), c.hashes));
    Bind("", "");
    EXPECT_TRUE(handler.NeedToReceive());
    EXPECT_EQ(handler.BytesReceived(), 0u);
    EXPECT_FALSE(Exists(File("1_tmp")));
    EXPECT_FALSE(Exists(File("1_hash")));
  }
}

TEST_F(HttpRestartableHandlerTest, WholeAnswerToARangeRequestRecreatesTheWorkFiles) {
  const std::string data = download_test::RandomBytes(25000);
  // The old bytes and their records agree with each other, so they pass the check and the offset
  // becomes 20,000, although the content is not this file's. The 200 answer then brings the body
  // from byte 0; appending it to the kept bytes would spoil both length and hash.
  ASSERT_TRUE(WriteWholeFile(File("1_tmp"), std::string(25000, 'z')));
  std::string hashes = HashFileOf(std::string(25000, 'z'));
  ASSERT_TRUE(WriteWholeFile(File("1_hash"), hashes));
  Bind("size:25000", "sha1:" + Sha1Hex(data));
  ASSERT_TRUE(handler.NeedToReceive());
  ASSERT_EQ(handler.BytesReceived(), 20000u);
  Answer(200, 25000, "http/1.0 200 ok\r\n", {data});
  EXPECT_EQ(ReadWholeFile(File("1")), data);
}

TEST_F(HttpRestartableHandlerTest, BlockAcrossChunksWritesEachWholeChunksRecord) {
  const std::string data = download_test::RandomBytes(40000);
  // No size, no length and a hash of "null" leave the fed blocks alone to decide what is written.
  // ReceiveEnd is not called, so 1_hash stays readable.
  Bind("", "null");
  ASSERT_TRUE(handler.NeedToReceive());
  handler.SetStatusCode(200);
  handler.ProcessResponseHeader("");
  handler.ReceiveStart();
  handler.Receive(data.data(), 5000);
  EXPECT_EQ(ReadWholeFile(File("1_hash")).size(), 40u);
  // One block closes two chunks: 5,000 bytes finish the first, 10,000 fill the second and 8,000
  // begin the third.
  handler.Receive(data.data() + 5000, 23000);
  EXPECT_EQ(ReadWholeFile(File("1_hash")), HashFileOf(data.substr(0, 28000)));
  // The running chunk holds 8,000 bytes: 2,000 more complete the third.
  handler.Receive(data.data() + 28000, 2000);
  EXPECT_EQ(ReadWholeFile(File("1_hash")), HashFileOf(data.substr(0, 30000)));
  EXPECT_EQ(handler.BytesReceived(), 30000u);
}

TEST_F(HttpRestartableHandlerTest, FinalSha1DecidesUnlessTheValueIsNullOrEmpty) {
  const std::string data = download_test::RandomBytes(12345);
  // A well-formed digest of other data, so the refusal comes from the comparison and not from the
  // form.
  const std::string wrong = Sha1Hex(data + "x");
  struct Case {
    const char* name;
    std::string hash;
    const char* expected;
  } cases[] = {{"right", "sha1:" + Sha1Hex(data), "ok"},
               {"wrong", "sha1:" + wrong, "HttpRestartableHashMismatch"},
               {"upper case", "sha1:" + std::string("ABC"), "HttpRestartableHashMismatch"},
               {"null", "sha1:null", "ok"},
               {"empty", "", "ok"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // After a refused case the work files stay, and 12,345 bytes hold one verified chunk, so the
    // next case resumes at 10,000. Its 200 answer then starts the file over.
    std::filesystem::remove(File("1"));
    Bind("size:12345", c.hash);
    ASSERT_TRUE(handler.NeedToReceive());
    EXPECT_EQ(Outcome([&] { Answer(200, 12345, "", {data}); }), c.expected);
    const bool ok = std::string(c.expected) == "ok";
    EXPECT_EQ(Exists(File("1")), ok);
    // A refused file keeps its work files for a look or a later try.
    EXPECT_EQ(Exists(File("1_tmp")), !ok);
    EXPECT_EQ(Exists(File("1_hash")), !ok);
    handler.Reset();
  }
}

TEST_F(HttpRestartableHandlerTest, BodyCutShortStaysForAResume) {
  const std::string data = download_test::RandomBytes(30000);
  Bind("size:30000", "null");
  ASSERT_TRUE(handler.NeedToReceive());
  // Without a length the cut shows at the end, with 21,000 bytes against 30,000. Two chunks are
  // whole, so the later attempt resumes at 20,000 and fetches the odd 1,000 bytes again.
  EXPECT_EQ(Outcome([&] { Answer(200, -1, "", {data.substr(0, 21000)}); }), "HttpRestartableSizeMismatch");
  EXPECT_FALSE(Exists(File("1")));
  handler.Reset();
  Bind("size:30000", "null");
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(handler.BytesReceived(), 20000u);
}

TEST_F(HttpRestartableHandlerTest, BytesPastTheAnnouncedEndAreNotKept) {
  const std::string data = download_test::RandomBytes(100);
  Bind("", "sha1:" + Sha1Hex(data));
  ASSERT_TRUE(handler.NeedToReceive());
  // The 8 extra bytes come in the same block as the good ones. The digest of the first 100 still
  // has to match, so the surplus must stay out of the hash as well as the file.
  EXPECT_EQ(Outcome([&] { Answer(200, 100, "", {data + "trailing"}); }), "ok");
  EXPECT_EQ(ReadWholeFile(File("1")), data);
}

TEST_F(HttpRestartableHandlerTest, EndWithoutOpenWorkFilesIsBadContent) {
  Bind("", "");
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(Outcome([&] { handler.ReceiveEnd(); }), "HttpRestartableBadContent");
}

TEST_F(HttpRestartableHandlerTest, PresentFinalFileNeedsNothingAndDropsWorkFiles) {
  ASSERT_TRUE(WriteWholeFile(File("1"), "done"));
  ASSERT_TRUE(WriteWholeFile(File("1_tmp"), "stale"));
  ASSERT_TRUE(WriteWholeFile(File("1_hash"), "stale"));
  Bind("", "");
  EXPECT_FALSE(handler.NeedToReceive());
  EXPECT_FALSE(Exists(File("1_tmp")));
  EXPECT_FALSE(Exists(File("1_hash")));
  EXPECT_EQ(ReadWholeFile(File("1")), "done");
}

TEST_F(HttpRestartableHandlerTest, StopCheckAnswersCancelThenPauseOnceThenTheStopByte) {
  Bind("", "");
  EXPECT_EQ(Outcome([&] { handler.GetStop(); }), "ok");
  handler.Pause();
  EXPECT_EQ(Outcome([&] { handler.GetStop(); }), "HttpHandlerPAUSE");
  // Raising the pause uses it up, so the handler can go on afterwards. A cancel stays set: below
  // it is answered twice, ahead of the pending pause and the stop byte.
  EXPECT_EQ(Outcome([&] { handler.GetStop(); }), "ok");
  std::atomic<uint8_t> stopByte{1};
  // The pointer is static and so shared by all handlers. It must be cleared before the local
  // stopByte goes out of scope, or a later check would read a dead object.
  HttpRestartableHandler::SetStopByte(&stopByte);
  EXPECT_EQ(Outcome([&] { handler.GetStop(); }), "HttpHandlerKilled");
  handler.Cancel();
  handler.Pause();
  EXPECT_EQ(Outcome([&] { handler.GetStop(); }), "HttpHandlerCANCEL");
  EXPECT_EQ(Outcome([&] { handler.GetStop(); }), "HttpHandlerCANCEL");
  HttpRestartableHandler::SetStopByte(nullptr);
}

// The length log's words, read by Python's struct.
TEST_F(HttpRestartableHandlerTest, LogsEachFilesLengthOnceAtItsWord) {
  const std::string pending = File("pending");
  const std::string data(10, 'd');
  handler.SetContentLengthLogLoc(FileLocation(pending.c_str()));
  // Lengths are 32-bit big-endian words, file n at byte 4 * (n - 1). Logging file 3 first puts its
  // word at bytes 8-11 with zeros before it. An unknown length is logged as 0, and 5,000,000,000
  // does not fit in 32 bits, so it becomes 4294967295.
  struct Case {
    unsigned long index;
    long long length;
    const char* header;
    const char* size;
  } cases[] = {{3, 10, "", "size:10"},
               {1, -1, "", ""},
               {2, 5000000000LL, "content-range: bytes 0-4999999999/5000000000\r\n", "size:5000000000"}};
  for (const Case& c : cases) {
    info = DownloadFileInfo(ConstData("http://h/f"), ConstData(c.size), ConstData(""));
    handler.Set(info, Stringy("http://h/f"), FileLocation(folder.c_str()), c.index, 0);
    ASSERT_TRUE(handler.NeedToReceive());
    handler.SetStatusCode(206);
    if (c.length >= 0) handler.SetContentLength(static_cast<unsigned long>(c.length));
    EXPECT_EQ(Outcome([&] { handler.ProcessResponseHeader(c.header); }), "ok");
    // A second log would put 77 into the words read below. This holds for file 1 too, whose
    // unknown length already counts as logged.
    handler.SetContentLengthLog(77);  // already logged since Set
  }
  const std::string words = peer_process::RunCapture(std::string(VYR_PYTHON) +
                                                     " -c 'import struct,sys; print(struct.unpack(\">III\", "
                                                     "open(sys.argv[1],\"rb\").read()))' " +
                                                     pending);
  EXPECT_EQ(words, "(0, 4294967295, 10)\n");
}

}  // namespace
