/*
 * Runs whole jobs against a test HTTP server and judges them by what they leave in the job folder:
 * numbered finished files, 0 holding "A" for success, failed with the text of a final error, and
 * retry with the count and minute of retryable ones. Run builds a job from Source entries and
 * calls Main on the test's own thread, so the results are complete when it returns. Limits and the
 * stop byte are static, so the fixture resets them around each test. The last tests check how
 * thrown types are sorted and copied.
 */
#include "DownloadManager/JobThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "DownloadManager/DownloadErrors.h"
#include "DownloadManager/JobRetryState.h"
#include "Platform/Universe/Basics/CaughtException.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/HTTP/HttpErrors.h"
#include "tests/DownloadManager/DownloadTestFiles.h"
#include "tests/Platform/Universe/HTTP/HttpTestServer.h"

namespace {

using download_test::Exists;
using download_test::RetryWords;
using test_support::ReadWholeFile;

// Size and hash carry their tags, as in "size:300"; an empty string leaves that check out.
struct Source {
  std::string url, size, hash;
};

// The bytes the peer's /bytes/n path sends, by Python, and their SHA-1.
std::string PeerBytesSha1(size_t n) {
  // The pattern is the values 0 to 255 repeated to 65,536 bytes, then as often as needed and cut
  // at n: 70,000 takes 70000 // 65536 + 1 = 2 copies. The cut to 40 characters drops the newline
  // Python prints.
  return peer_process::RunPython("import hashlib\nprint(hashlib.sha1((bytes(range(256))*256*(" + std::to_string(n) +
                                 "//65536+1))[:" + std::to_string(n) + "]).hexdigest())\n")
      .substr(0, 40);
}

class JobThreadTest : public ::testing::Test {
protected:
  void SetUp() override { Defaults(); }
  void TearDown() override {
    // Defaults installs the fixture's stop byte again, so the pointer can be cleared only after
    // it.
    Defaults();
    HttpRestartableHandler::SetStopByte(nullptr);
  }
  static void Defaults() {
    JobThread::SetMaxRetries(JobThread::cDefaultMaxRetries);
    JobThread::SetRetryIntervalMinutes(JobThread::cDefaultRetryIntervalMinutes);
    JobThread::SetDownloadLimitBytesPerSecond(0);
    JobThread::SetDownloadInactivityTimeout(JobThread::cDefaultInactivitySeconds);
    stopByte.store(0);
    HttpRestartableHandler::SetStopByte(&stopByte);
  }
  static DownloadList List(const std::vector<Source>& sources) {
    DownloadList list;
    for (const Source& s : sources)
      list.Add(ConstData(s.url.c_str()), ConstData(s.size.c_str()), ConstData(s.hash.c_str()));
    return list;
  }
  // Runs a job of action 7 on this thread, as its own thread would.
  void Run(const std::vector<Source>& sources) {
    // The job is gone when Run returns, so a later Run with the same folder can take over nothing
    // but the files on disk.
    JobThread job(7, List(sources), FileLocation(folder.c_str()), DownloadConfiguration());
    job.Main();
  }
  std::string File(const std::string& name) const { return folder + "/" + name; }
  std::string Retry() const { return RetryWords(folder); }
  // The text from RetryWords ends in a newline that this one lacks, so callers add it. The minute
  // is read when this is called, so the call belongs straight after the run it describes.
  std::string RetryAfter(uint32_t failures) const {
    return "16 " + std::to_string(failures) + " " + std::to_string(download_test::PythonNowMinutes());
  }

  // Static because the handler keeps a static pointer to it, which must stay valid from one
  // fixture object to the next.
  static inline std::atomic<uint8_t> stopByte{0};  // the agent's stop byte, as the core hands it down
  const download_test::DownloadRoot root;
  const std::string folder = root.Folder("site/7");
  const http_test::HttpTestServer server;
};

TEST_F(JobThreadTest, FetchesEveryFileAndEndsWithTheSuccessByte) {
  // 70,000 bytes span seven whole chunks and 300 bytes less than one, so the jobs end bodies both
  // with and without chunk records.
  Run({{server.URL("/bytes/70000"), "size:70000", "sha1:" + PeerBytesSha1(70000)},
       {server.URL("/bytes/300"), "size:300", "sha1:" + PeerBytesSha1(300)}});
  EXPECT_EQ(download_test::Sha1Hex(ReadWholeFile(File("1"))), PeerBytesSha1(70000));
  EXPECT_EQ(download_test::Sha1Hex(ReadWholeFile(File("2"))), PeerBytesSha1(300));
  EXPECT_EQ(ReadWholeFile(File("0")), "A");
  for (const char* name : {"1_tmp", "1_hash", "2_tmp", "2_hash", "failed", "retry"}) EXPECT_FALSE(Exists(File(name)));
  // The pending file holds one big-endian word per file in list order. unpack fails unless there
  // are exactly 8 bytes.
  EXPECT_EQ(peer_process::RunPythonWithArguments(
                "import struct,sys\nprint(struct.unpack('>II',open(sys.argv[1],'rb').read()))\n", File("pending")),
            "(70000, 300)\n");
}

// The peer's default path answers with the request's own bytes.
TEST_F(JobThreadTest, SendsTheRangeRequestWithTheRateLimit) {
  // With neither size nor hash given, the echoed request is accepted whatever its length, and the
  // finished file shows the exact bytes sent.
  Run({{server.URL("/f"), "", ""}});
  EXPECT_EQ(ReadWholeFile(File("1")),
            "GET /f HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
            "User-Agent:Vantir VYRClient 4.1.4.7\r\nRange:bytes=0-\r\n\r\n");
  // A finished file is not fetched again, so it has to go before the second request can be sent.
  std::filesystem::remove(File("1"));
  JobThread::SetDownloadLimitBytesPerSecond(5000);
  Run({{server.URL("/f"), "", ""}});
  EXPECT_EQ(ReadWholeFile(File("1")),
            "GET /f HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
            "User-Agent:Vantir VYRClient 4.1.4.7\r\nRange:bytes=0-\r\nx-vyr-download-bytespersecond:5000\r\n\r\n");
}

TEST_F(JobThreadTest, RecordsRetryableFailuresInTheRetryFile) {
  JobThread::SetDownloadInactivityTimeout(1);
  struct Case {
    const char* name;
    Source source;
    double atLeastSeconds;
  } cases[] = {
      {"not found", {server.URL("/missing"), "", ""}, 0},
      {"length other than the size", {server.URL("/bytes/100"), "size:99", ""}, 0},
      {"closed port", {"http://127.0.0.1:" + std::to_string(download_test::ClosedPort()) + "/f", "", ""}, 0},
      {"body cut short", {server.URL("/cut"), "", ""}, 0},
      {"closed before the header", {server.URL("/noheader"), "", ""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This removes the retry file too, so each case counts as a first failure; otherwise the count
    // would climb from case to case.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove(entry.path());
    const auto start = std::chrono::steady_clock::now();
    Run({c.source});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took.count(), c.atLeastSeconds);
    EXPECT_EQ(Retry(), RetryAfter(1) + "\n");
    EXPECT_FALSE(Exists(File("failed")));
    EXPECT_FALSE(Exists(File("0")));
    EXPECT_FALSE(Exists(File("1")));
  }
}

// The engine hands on no empty body; the file is still made.
TEST_F(JobThreadTest, EmptyFileEndsAsAnEmptyFinalFile) {
  // The handler answers an end without a start with HttpRestartableBadContent, which is a final
  // failure. An empty body therefore still needs its work files opened to end as "A".
  Run({{server.URL("/empty"), "size:0", "sha1:da39a3ee5e6b4b0d3255bfef95601890afd80709"}});
  EXPECT_TRUE(Exists(File("1")));
  EXPECT_EQ(ReadWholeFile(File("1")), "");
  EXPECT_EQ(ReadWholeFile(File("0")), "A");
}

TEST_F(JobThreadTest, WrongSha1IsFinalAndKeepsTheWorkFiles) {
  // The digest is well formed but belongs to one byte fewer, so the size check passes and the hash
  // decides. Fetching the same bytes again could not help, so no retry is recorded.
  Run({{server.URL("/bytes/300"), "size:300", "sha1:" + PeerBytesSha1(299)}});
  EXPECT_EQ(ReadWholeFile(File("failed")), "HttpRestartableHashMismatch");
  EXPECT_TRUE(Exists(File("1_tmp")));
  EXPECT_TRUE(Exists(File("1_hash")));
  EXPECT_FALSE(Exists(File("1")));
  EXPECT_EQ(Retry(), "absent\n");
}

TEST_F(JobThreadTest, SeventhRetryableFailureAppendsItsTextBare) {
  // The runs follow one another at once and each still counts: Main does not wait out the retry
  // interval itself.
  for (int run = 1; run <= 6; ++run) Run({{server.URL("/missing"), "", ""}});
  EXPECT_FALSE(Exists(File("failed")));
  Run({{server.URL("/missing"), "", ""}});
  EXPECT_EQ(ReadWholeFile(File("failed")), "HttpRestartableBadHttpStatus");
  // The failure that goes past the limit is written to failed instead of being counted, so the
  // number stays at 6.
  EXPECT_EQ(Retry(), RetryAfter(6) + "\n");
  Run({{server.URL("/cut"), "", ""}});
  // Later texts are added to the file with no separator, so a reader cannot split them at a line
  // break.
  EXPECT_EQ(ReadWholeFile(File("failed")), "HttpRestartableBadHttpStatusHttp_err_SHORT_RESPONSE");
}

TEST_F(JobThreadTest, RetryLimitZeroFailsAtOnce) {
  // With a limit of 0 the first failure is already past it, so the job writes failed and never
  // creates a retry file.
  JobThread::SetMaxRetries(0);
  Run({{server.URL("/missing"), "", ""}});
  EXPECT_EQ(ReadWholeFile(File("failed")), "HttpRestartableBadHttpStatus");
  EXPECT_EQ(Retry(), "absent\n");
}

TEST_F(JobThreadTest, DoneFileDeletesAnEarlierRetryFile) {
  Run({{server.URL("/missing"), "", ""}});
  ASSERT_EQ(Retry(), RetryAfter(1) + "\n");
  // Success clears the count, so a later failure in this folder would start again from 1.
  Run({{server.URL("/bytes/10"), "size:10", ""}});
  EXPECT_EQ(Retry(), "absent\n");
  EXPECT_EQ(ReadWholeFile(File("0")), "A");
}

// The finished file is there, but its stale work file is a folder that cannot go
// (rmdir of a folder that holds something fails with ENOTEMPTY, a plain FileIOError).
TEST_F(JobThreadTest, FileErrorOutsideTheFetchIsFinalWithItsName) {
  ASSERT_TRUE(test_support::WriteWholeFile(File("1"), "done"));
  // Removing the stale work file fails before any request is made. During a fetch a file error
  // becomes the retryable "Unexpected communications error"; here it keeps its own name and is
  // final.
  std::filesystem::create_directories(File("1_tmp") + "/inside");
  Run({{server.URL("/bytes/10"), "", ""}});
  EXPECT_EQ(ReadWholeFile(File("failed")), "FileIOError");
  EXPECT_FALSE(Exists(File("0")));
  EXPECT_EQ(Retry(), "absent\n");
}

TEST_F(JobThreadTest, EmptyListWritesNothing) {
  // An empty list is not a success either: no "A" is written.
  Run({});
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(JobThreadTest, StopByteLeavesNoResultAndALaterJobFinishes) {
  // A stop is neither success nor failure. The folder stays and no retry is counted, so the later
  // run can finish the job as if it had not been interrupted.
  stopByte.store(1);
  Run({{server.URL("/bytes/30000"), "size:30000", ""}});
  stopByte.store(0);
  EXPECT_TRUE(Exists(folder));
  for (const char* name : {"0", "failed", "retry", "1"}) EXPECT_FALSE(Exists(File(name)));
  Run({{server.URL("/bytes/30000"), "size:30000", "sha1:" + PeerBytesSha1(30000)}});
  EXPECT_EQ(ReadWholeFile(File("0")), "A");
}

TEST_F(JobThreadTest, CancelRemovesTheFolderAndPauseIsARetry) {
  {
    JobThread job(7, List({{server.URL("/bytes/10"), "", ""}}), FileLocation(folder.c_str()), DownloadConfiguration());
    // The request is made before Main, so the first stop check meets it. It is counted like a
    // network failure, and the folder is kept.
    job.Pause();
    job.Main();
  }
  EXPECT_EQ(Retry(), RetryAfter(1) + "\n");
  EXPECT_FALSE(Exists(File("1")));
  JobThread job(7, List({{server.URL("/bytes/10"), "", ""}}), FileLocation(folder.c_str()), DownloadConfiguration());
  // Cancel, in contrast, takes the whole folder, including the retry file the paused job left.
  job.Cancel();
  job.Main();
  EXPECT_FALSE(Exists(folder));
}

}  // namespace

namespace {

struct Classified {
  std::string text;
  bool retryable;
};

// What the job's table makes of a fetch that threw `T`.
template <class T>
Classified Classify(const T& thrown = T()) {
  // The classifier takes no exception argument and works on the one being handled, so it must be
  // called inside a catch block. Types without a default constructor, such as std::runtime_error,
  // are passed in ready made.
  try {
    throw thrown;
  } catch (...) {
    bool retryable = false;
    // The call fills in retryable, so the text is stored first and the flag is read afterwards.
    const std::string text = JobThread::ClassifyFetchFailure(retryable);
    return {text, retryable};
  }
}

TEST(JobThreadExceptionTableTest, SortsEveryFetchFailureAsTheTableSays) {
  // The rows are computed while the array is built, so a type the classifier throws on again
  // cannot stand here; those are checked after the loop.
  struct Row {
    Classified got;
    const char* text;
    bool retryable;
  } rows[] = {
      {Classify<DownloadInactivityTimeout>(), "DownloadInactivityTimeout", true},
      {Classify<Http_err_SOCKET_START>(), "Http_err_SOCKET_START", true},
      {Classify<Http_err_SOCKET_CREATE>(), "Http_err_SOCKET_CREATE", true},
      {Classify<Http_err_SOCKET_CONNECT>(), "Http_err_SOCKET_CONNECT", true},
      {Classify<Http_err_SOCKET_SEND>(), "Http_err_SOCKET_SEND", true},
      {Classify<Http_err_SOCKET_RECEIVE>(), "Http_err_SOCKET_RECEIVE", true},
      {Classify<Http_err_SHORT_RESPONSE>(), "Http_err_SHORT_RESPONSE", true},
      {Classify<Http_err_SSL3>(), "Http_err_SSL3", true},
      {Classify<Http_err_SOCKET_WSOCK>(), "Http_err_SOCKET_WSOCK", true},
      {Classify<HttpRestartableBadRangeSpecifier>(), "HttpRestartableBadRangeSpecifier", false},
      {Classify<HttpRestartableBadHttpStatus>(), "HttpRestartableBadHttpStatus", true},
      {Classify<HttpRestartableBadContent>(), "HttpRestartableBadContent", false},
      {Classify<HttpRestartableSizeMismatch>(), "HttpRestartableSizeMismatch", true},
      {Classify<HttpRestartableHashMismatch>(), "HttpRestartableHashMismatch", false},
      {Classify<Http_err_AuthenticationFailed>(), "Http_err_AuthenticationFailed", false},
      {Classify<Http_err_PROTOCOL>(), "Http_err_PROTOCOL", false},
      {Classify<Http_err_MEMORY>(), "Http_err_MEMORY", false},
      {Classify<Http_err_BAD_SERVERNAME>(), "Http_err_BAD_SERVERNAME", false},
      {Classify<Http_err_SSL1>(), "Http_err_SSL1", false},
      {Classify<Http_err_SSL2>(), "Http_err_SSL2", false},
      {Classify<Http_err_BAD_URL>(), "Http_err_BAD_URL", false},
      {Classify<Http_err_PROXY_CONNECT>(), "Http_err_PROXY_CONNECT", false},
      {Classify<HttpHandlerPAUSE>(), "HttpHandlerPAUSE", true},
      // A work file that cannot be written during the body, and anything else.
      {Classify<FileDiskFullError>(), "Unexpected communications error", true},
      {Classify<std::runtime_error>(std::runtime_error("x")), "Unexpected communications error", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.got.text, row.text);
    EXPECT_EQ(row.got.retryable, row.retryable) << row.text;
  }
  // Killed and cancelled jobs get no text or retry flag. The exception passes out of the
  // classifier for its caller to handle.
  EXPECT_THROW(Classify<HttpHandlerKilled>(), HttpHandlerKilled);
  EXPECT_THROW(Classify<HttpHandlerCANCEL>(), HttpHandlerCANCEL);
}

// A copy of each caught exception can be carried off the job's thread once a job ran.
template <class T>
bool CopiesAs() {
  try {
    throw T();
  } catch (...) {
    // The copy is made while T is still being handled and then thrown as a new exception. Arriving
    // as T shows that its copier is registered; arriving as something else means the type was lost
    // on the way.
    AutoPtr<CaughtException> copy = CopyCurrentException();
    try {
      ConsumeAndThrowACopy(std::move(copy));
    } catch (const T&) {
      return true;
    } catch (...) {
      return false;
    }
  }
  // Reached only if the copy was not thrown at all, which counts as a failure.
  return false;
}

TEST(JobThreadExceptionTableTest, RegistersACopierForEachTypeAJobCatches) {
  const download_test::DownloadRoot root;
  // Copiers are registered by running a job, so this line has to come before the array is filled.
  // The empty list is enough and needs no server.
  JobThread(1, DownloadList(), FileLocation(root.Folder("1").c_str()), DownloadConfiguration()).Main();
  const bool copied[] = {
      CopiesAs<Http_err_AuthenticationFailed>(),
      CopiesAs<Http_err_PROTOCOL>(),
      CopiesAs<Http_err_BAD_SERVERNAME>(),
      CopiesAs<Http_err_SOCKET_START>(),
      CopiesAs<Http_err_SOCKET_CREATE>(),
      CopiesAs<Http_err_SOCKET_CONNECT>(),
      CopiesAs<Http_err_SOCKET_SEND>(),
      CopiesAs<Http_err_SOCKET_RECEIVE>(),
      CopiesAs<Http_err_SHORT_RESPONSE>(),
      CopiesAs<Http_err_SSL1>(),
      CopiesAs<Http_err_SSL2>(),
      CopiesAs<Http_err_SSL3>(),
      CopiesAs<Http_err_PROXY_CONNECT>(),
      CopiesAs<Http_err_SOCKET_WSOCK>(),
      CopiesAs<Http_err_BAD_URL>(),
      CopiesAs<Http_err_MEMORY>(),
      CopiesAs<DownloadInactivityTimeout>(),
      CopiesAs<FileIOError>(),
      CopiesAs<FormatError>(),
      CopiesAs<BadFileNameError>(),
      CopiesAs<DirectoryFoundError>(),
      CopiesAs<DirectoryNotFoundError>(),
      CopiesAs<DiskFullError>(),
      CopiesAs<EndOfFileError>(),
      CopiesAs<FileBusyError>(),
      CopiesAs<FileCopyError>(),
      CopiesAs<FileFoundError>(),
      CopiesAs<FileLockError>(),
      CopiesAs<FileMoveError>(),
      CopiesAs<FileNotFoundError>(),
      CopiesAs<FilePermissionError>(),
      CopiesAs<FileSeekError>(),
      CopiesAs<HttpHandlerKilled>(),
      CopiesAs<HttpHandlerCANCEL>(),
      CopiesAs<HttpHandlerPAUSE>(),
      CopiesAs<HttpRestartableHashMismatch>(),
      CopiesAs<HttpRestartableBadContent>(),
      CopiesAs<HttpRestartableBadHttpStatus>(),
      CopiesAs<HttpRestartableSizeMismatch>(),
      CopiesAs<HttpRestartableBadRangeSpecifier>(),
  };
  // A type added to or dropped from the list breaks the build until this number is changed with
  // it.
  static_assert(sizeof copied / sizeof copied[0] == 40, "the table's 40 types");
  // The printed number is the position in the list above, counted from 0: 16 is
  // DownloadInactivityTimeout.
  for (size_t i = 0; i < sizeof copied / sizeof copied[0]; ++i) EXPECT_TRUE(copied[i]) << "type " << i;
}

}  // namespace
