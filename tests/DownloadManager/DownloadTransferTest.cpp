// Whole downloads as the action starter runs them, against real peers on 127.0.0.1: the
// scripted http_server.py (ranges, stalls, cuts) and nginx. Python's hashlib and struct
// and sha1sum judge the files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DownloadManager/DownloadManager.h"
#include "DownloadManager/JobThread.h"
#include "tests/DownloadManager/DownloadDriver.h"
#include "tests/DownloadManager/DownloadTestFiles.h"
#include "tests/Platform/Universe/HTTP/HttpTestServer.h"
#include "tests/TestSupport/NginxServer.h"

namespace {

using download_test::DownloadDriver;
using download_test::DownloadSettings;
using download_test::Exists;
using download_test::HashFileOf;
using download_test::Sha1Hex;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;
namespace fs = std::filesystem;

// The size and hash go in with their prefixes, as in "size:100" and "sha1:" followed by 40 hex
// digits; some tests pass empty strings instead.
DownloadList OneFile(const std::string& url, const std::string& size, const std::string& hash) {
  DownloadList list;
  list.Add(ConstData(url.c_str()), ConstData(size.c_str()), ConstData(hash.c_str()));
  return list;
}

// The scripted peer with its files and control script in a folder of the test's.
class ScriptedFiles {
public:
  ScriptedFiles() { fs::create_directories(logs + "/files"); }
  void Put(const std::string& name, const std::string& bytes) const {
    // ASSERT_TRUE returns from this helper alone, so after a failed write the calling test is
    // marked failed but still runs on.
    ASSERT_TRUE(WriteWholeFile(logs + "/files/" + name, bytes));
  }
  void Control(const std::string& json) const {
    // The script is written under another name and then renamed into place, so a peer reading
    // control.json meets the old script or the new one whole, never half a file.
    ASSERT_TRUE(WriteWholeFile(logs + "/control.json.part", json));
    fs::rename(logs + "/control.json.part", logs + "/control.json");
  }
  std::string URL(const std::string& name) const { return server.URL("/files/" + name); }
  // The head of the newest request.
  std::string LastRequest() const {
    // Request files are named by number. stoul reads the digits and stops at the dot, so "12.req"
    // gives 12, and comparing numbers puts 10 after 9, which comparing names would not. The size
    // test keeps size() - 4 from wrapping round on short names.
    size_t newest = 0;
    for (const auto& entry : fs::directory_iterator(logs)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".req") == 0)
        newest = std::max(newest, static_cast<size_t>(std::stoul(name)));
    }
    return ReadWholeFile(logs + "/" + std::to_string(newest) + ".req");
  }

private:
  const test_support::ScratchFolder scratch;
  const std::string logs = scratch.Root();

public:
  // Members are initialised in the order they are declared: the server needs logs, and logs needs
  // scratch, so this one has to stay last. It is also destroyed first, before the scratch folder
  // object.
  const http_test::HttpTestServer server{logs};
};

class DownloadTransferTest : public ::testing::Test {
protected:
  void SetUp() override { manager.SetStoragePath(FileLocation(root.Storage().c_str())); }
  void TearDown() override {
    manager.Reset();
    DownloadDriver(manager, "site").Apply();
  }
  std::string JobFolder(unsigned long id) const { return root.Storage() + "/site/" + std::to_string(id); }
  // This lies beside the storage folder's branch of the data folder, not inside it, so a moved
  // file is found outside every job folder.
  std::string Destination() const { return root.Data() + "/site/__Download"; }

  // Declared before the manager, and so destroyed after it: the storage path that SetUp hands over
  // belongs to this object.
  const download_test::DownloadRoot root;
  DownloadManager manager;
  ScriptedFiles peer;
};

// Each row runs one job until it is collected, checks what it left in its folder, then attempts
// the same job again to see how that state is reported. Ranges are inclusive, so 100 bytes need
// "0-99": "0-98" ends one byte early, and "10-99" does not begin at 0, where a new job starts.
TEST_F(DownloadTransferTest, BadAnswersEndInAFailureTextOrARetry) {
  const std::string data = download_test::RandomBytes(100);
  peer.Put("f", data);
  const std::string sha1 = "sha1:" + Sha1Hex(data);
  struct Case {
    const char* name;
    std::string control, size, hash;
    bool closedPort;
    const char* failed;  // the failure text, or null for a retry
    // A lower bound only. The stall row sets 1.0 to match the one-second inactivity limit below,
    // which shows that the transfer waited for the limit before giving up.
    double atLeastSeconds;
  } cases[] = {
      {"range short of the end", R"({"f": {"content_range": "bytes 0-98/100"}})", "size:100", sha1, false,
       "HttpRestartableBadRangeSpecifier", 0},
      {"range not at the resume point", R"({"f": {"content_range": "bytes 10-99/100"}})", "size:100", sha1, false,
       "HttpRestartableBadRangeSpecifier", 0},
      {"wrong SHA-1", "{}", "size:100", "sha1:" + Sha1Hex(data + "x"), false, "HttpRestartableHashMismatch", 0},
      {"not found", R"({"f": {"status": 404}})", "size:100", sha1, false, nullptr, 0},
      {"length other than the size", R"({"f": {"length": 99, "ignore_range": true}})", "size:100", sha1, false, nullptr,
       0},
      {"closed port", "{}", "size:100", sha1, true, nullptr, 0},
      {"stall past the limit", R"({"f": {"stall_after": 50}})", "size:100", sha1, false, nullptr, 1.0},
      {"cut body", R"({"f": {"cut_after": 50}})", "size:100", sha1, false, nullptr, 0},
      {"cut body without length or hash", R"({"f": {"cut_after": 50, "no_length": true}})", "size:100", "sha1:null",
       false, nullptr, 0},
  };
  DownloadSettings settings;
  settings.inactivitySeconds = 1;
  // A retry wait of an hour: with the default minute, a minute starting between the failure
  // and the next attempt would end the wait and start the job again.
  settings.retryMinutes = 60;
  DownloadDriver driver(manager, "site", settings);
  unsigned long id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer.Control(c.control);
    const std::string url =
        c.closedPort ? "http://127.0.0.1:" + std::to_string(download_test::ClosedPort()) + "/files/f" : peer.URL("f");
    const auto start = std::chrono::steady_clock::now();
    // The id goes up before use, so the nine rows run as jobs 101 to 109. A folder of its own
    // keeps each row clear of the failure or retry file of the row before.
    driver.RunUntilCollected(++id, OneFile(url, c.size, c.hash));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took.count(), c.atLeastSeconds);
    EXPECT_FALSE(Exists(JobFolder(id) + "/1"));
    EXPECT_FALSE(Exists(JobFolder(id) + "/0"));
    if (c.failed != nullptr) {
      // The text has to be read before the next attempt, because that attempt reports JobFailed
      // and removes the job folder.
      EXPECT_EQ(ReadWholeFile(JobFolder(id) + "/failed"), c.failed);
      EXPECT_EQ(driver.Attempt(id, OneFile(url, c.size, c.hash), Destination()).status, DownloadManager::JobFailed);
      EXPECT_FALSE(Exists(JobFolder(id)));
    } else {
      EXPECT_FALSE(Exists(JobFolder(id) + "/failed"));
      // The words look like "16 1 29...". Five characters cover the first two words and the space
      // after them, so a count of 10 would not pass, and the minute, which changes from run to
      // run, is left out.
      EXPECT_EQ(download_test::RetryWords(JobFolder(id)).substr(0, 5), "16 1 ");
      EXPECT_EQ(driver.Attempt(id, OneFile(url, c.size, c.hash), Destination()).status,
                DownloadManager::JobWaitingForRetry);
    }
  }
}

TEST_F(DownloadTransferTest, MultipleSourcesFallThroughToTheFilesOwnUrl) {
  const std::string data = download_test::RandomBytes(5000);
  peer.Put("f", data);
  peer.Control("{}");
  const std::string closed = "http://127.0.0.1:" + std::to_string(download_test::ClosedPort());
  DownloadDriver driver(manager, "site");
  DownloadConfiguration sources;
  sources.SetMirrorUrl(Stringy(closed.c_str()), 5);
  sources.SetSingleSource(false);
  sources.SetCheckHash(true);
  sources.SetDirect(true);
  // Refused by the relay twice, then fetched: an older retry file goes.
  fs::create_directories(JobFolder(5));
  // Two failures, the last ten minutes ago: long enough under the default settings for the job to
  // start at once instead of waiting.
  download_test::WriteRetryFile(JobFolder(5), 2, 10);
  driver.RunUntilCollected(5, OneFile(peer.URL("f"), "size:5000", "sha1:" + Sha1Hex(data)), sources);
  EXPECT_EQ(ReadWholeFile(JobFolder(5) + "/1"), data);
  EXPECT_EQ(download_test::RetryWords(JobFolder(5)), "absent\n");
  // The relay's answers fail their SHA-1 (final), then the file's own URL is refused
  // (retryable): the retry wins.
  DownloadConfiguration echoing;
  echoing.SetMirrorUrl(Stringy(peer.server.URL("/relay").c_str()), 6);
  echoing.SetSingleSource(false);
  echoing.SetCheckHash(true);
  echoing.SetDirect(true);
  driver.RunUntilCollected(6, OneFile(closed + "/f", "", "sha1:" + Sha1Hex(data)), echoing);
  // A failed file here would mean that the relay's final error had decided the job, although a
  // later source could still be tried again.
  EXPECT_FALSE(Exists(JobFolder(6) + "/failed"));
  EXPECT_EQ(download_test::RetryWords(JobFolder(6)).substr(0, 5), "16 1 ");
  // No source at all in multi-source mode without a relay or direct downloads.
  DownloadConfiguration none;
  none.SetSingleSource(false);
  // The peer does serve this URL, so the failure comes from the configuration and not from a
  // transfer.
  driver.RunUntilCollected(7, OneFile(peer.URL("f"), "", ""), none);
  EXPECT_EQ(ReadWholeFile(JobFolder(7) + "/failed"), "DownloadManager provided with no source configuration");
}

TEST_F(DownloadTransferTest, FinishedFilesMoveToTheSitesDownloadFolder) {
  // The sizes sit on both sides of the 10,000-byte chunk: 499,999 is 49 whole chunks and a tail of
  // 9,999 bytes, while 20,000 is exactly two chunks with no tail.
  const std::string a = download_test::RandomBytes(499999), b = download_test::RandomBytes(20000);
  peer.Put("a.bin", a);
  peer.Put("b.bin", b);
  peer.Control("{}");
  DownloadList list;
  list.Add(ConstData(peer.URL("a.bin").c_str()), ConstData("size:499999"), ConstData(("sha1:" + Sha1Hex(a)).c_str()));
  list.Add(ConstData(peer.URL("b.bin").c_str()), ConstData("size:20000"), ConstData(("sha1:" + Sha1Hex(b)).c_str()));
  // The site's folder is there; its download folder is made on the way.
  fs::create_directories(root.Data() + "/site");
  DownloadDriver driver(manager, "site");
  const DownloadDriver::Outcome outcome = driver.RunToResult(9, list, Destination());
  EXPECT_EQ(outcome.status, DownloadManager::JobReady);
  EXPECT_TRUE(outcome.moved);
  // The moved files carry the last part of their URLs, not the numbers used in the job folder.
  // Comparing digests keeps a failure message to 40 digits instead of half a megabyte.
  EXPECT_EQ(Sha1Hex(ReadWholeFile(Destination() + "/a.bin")), Sha1Hex(a));
  EXPECT_EQ(Sha1Hex(ReadWholeFile(Destination() + "/b.bin")), Sha1Hex(b));
  EXPECT_FALSE(Exists(JobFolder(9)));
}

// A job killed at 123 checksum records (1,234,567 of 3,000,000 bytes sent, then the peer
// stalls), restarted from its work files as they were left, with a flipped data byte, and
// with a changed checksum header.
TEST_F(DownloadTransferTest, KilledJobResumesAfterItsLastGoodChunk) {
  // The value of sent must equal stall_after in the script below. It makes 123 whole chunks and a
  // tail of 4,567 bytes.
  const size_t total = 3000000, sent = 1234567;
  const std::string data = download_test::RandomBytes(total);
  ASSERT_EQ(data.size(), total);
  peer.Put("big", data);
  peer.Control(R"({"big": {"stall_after": 1234567}})");
  const std::string hashValue = "sha1:" + Sha1Hex(data);
  const DownloadList list = OneFile(peer.URL("big"), "size:3000000", hashValue);
  // The job runs in a child process so that SIGKILL can end it with no chance to tidy up. Attempt
  // returns while the transfer goes on, so the child pauses to stay alive and never reaches the
  // parent's checks.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DownloadDriver(manager, "site").Attempt(1, list, "");
    for (;;) pause();
  }
  const std::string hashes = JobFolder(1) + "/1_hash", tmp = JobFolder(1) + "/1_tmp";
  // A 40-byte header ("hash1.0" and 33 NULs) and 123 records of 40 hex digits: 4,960 bytes.
  const uintmax_t records = 40 + 123 * 40;
  std::error_code error;
  // For a missing file file_size sets error and returns the largest value, which matches neither
  // size, so the loop keeps waiting. Both files must be complete before the kill, or the
  // comparisons below would depend on timing.
  while (fs::file_size(hashes, error) != records || fs::file_size(tmp, error) != sent)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(ReadWholeFile(hashes), HashFileOf(data.substr(0, sent)));
  EXPECT_EQ(ReadWholeFile(tmp), data.substr(0, sent));
  peer.Control("{}");

  // A finished job removes its work files, so each row starts from a fresh copy of this folder.
  const std::string outside = root.Data() + "/left";
  fs::copy(JobFolder(1), outside);
  struct Row {
    const char* name;
    void (*damage)(const std::string& folder);
    // The resume point is the end of the last good chunk: 123 * 10,000 = 1,230,000 when untouched,
    // so the 4,567 tail bytes are fetched again. Byte 500,123 lies in the chunk starting at
    // 500,000, which leaves 50 good chunks before it. A bad header discards them all.
    const char* range;
  } rows[] = {
      {"untouched", [](const std::string&) {}, "Range:bytes=1230000-\r\n"},
      {"data byte 500,123 flipped",
       [](const std::string& folder) {
         std::string bytes = ReadWholeFile(folder + "/1_tmp");
         // Flipping a bit changes the byte whatever its random value was; storing a fixed value
         // could happen to match it.
         bytes[500123] = static_cast<char>(bytes[500123] ^ 0x01);
         WriteWholeFile(folder + "/1_tmp", bytes);
       },
       "Range:bytes=500000-\r\n"},
      {"checksum header changed",
       [](const std::string& folder) {
         std::string bytes = ReadWholeFile(folder + "/1_hash");
         bytes[4] = '2';
         WriteWholeFile(folder + "/1_hash", bytes);
       },
       "Range:bytes=0-\r\n"},
  };
  const test_support::NginxServer nginx(root.Data() + "/www");
  fs::create_directories(root.Data() + "/www");
  ASSERT_TRUE(WriteWholeFile(root.Data() + "/www/big", data));
  unsigned long id = 10;
  for (bool fromNginx : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (fromNginx ? " from nginx" : ""));
      ++id;
      fs::copy(outside, JobFolder(id), fs::copy_options::recursive);
      row.damage(JobFolder(id));
      const DownloadList again = OneFile(fromNginx ? nginx.URL("/big") : peer.URL("big"), "size:3000000", hashValue);
      DownloadDriver driver(manager, "site");
      // The request log carries over from row to row, so the count is taken first. Exactly one
      // more request may follow, which rules out a second try.
      const size_t before = nginx.Requests().size();
      driver.RunUntilCollected(id, again);
      if (fromNginx) {
        const std::vector<std::string> requests = nginx.WaitForRequests(before + 1);
        ASSERT_EQ(requests.size(), before + 1);
        // Drops the 6 characters of "Range:" and the 2 of the line end: "Range:bytes=0-\r\n" has
        // 16, and the 8 kept are "bytes=0-".
        const std::string range = std::string(row.range).substr(6, std::string(row.range).size() - 8);
        EXPECT_NE(requests.back().find("|" + range + "|"), std::string::npos) << requests.back();
      } else {
        EXPECT_NE(peer.LastRequest().find(row.range), std::string::npos) << peer.LastRequest();
      }
      EXPECT_EQ(Sha1Hex(ReadWholeFile(JobFolder(id) + "/1")), Sha1Hex(data));
      EXPECT_EQ(ReadWholeFile(JobFolder(id) + "/0"), "A");
      for (const char* work : {"1_tmp", "1_hash", "failed", "retry"}) EXPECT_FALSE(Exists(JobFolder(id) + "/" + work));
      // unpack raises an error unless the file is exactly four bytes long, so this checks the
      // length as well as the big-endian value.
      EXPECT_EQ(peer_process::RunPythonWithArguments(
                    "import struct,sys\nprint(struct.unpack('>I',open(sys.argv[1],'rb').read()))\n",
                    JobFolder(id) + "/pending"),
                "(3000000,)\n");
    }
  }
}

// The stop byte ends a transfer with no result, and a later job resumes it.
TEST_F(DownloadTransferTest, StoppedTransferLeavesNoResultAndResumesLater) {
  const std::string data = download_test::RandomBytes(300000);
  peer.Put("f", data);
  // The pacing slows the peer so that the stop byte arrives while the transfer is still running.
  peer.Control(R"({"f": {"pace_ms": 20}})");
  std::atomic<uint8_t> stop{0};
  HttpRestartableHandler::SetStopByte(&stop);
  const DownloadList list = OneFile(peer.URL("f"), "size:300000", "sha1:" + Sha1Hex(data));
  DownloadDriver driver(manager, "site");
  driver.Attempt(3, list, "");
  std::error_code error;
  // 80 bytes are the header and one record, so at least one whole chunk can be resumed. A missing
  // file yields a huge size that is not below 80, hence the separate test of error.
  while (fs::file_size(JobFolder(3) + "/1_hash", error) < 80 || error)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop.store(1);
  for (unsigned long collected = 0; collected != 3;) manager.DoWork(collected, Stringy());
  // Cleared before the second attempt, which would otherwise find the byte still at 1, and before
  // the local variable it points to goes away.
  HttpRestartableHandler::SetStopByte(nullptr);
  for (const char* name : {"0", "failed", "retry", "1"}) EXPECT_FALSE(Exists(JobFolder(3) + "/" + name));
  EXPECT_TRUE(Exists(JobFolder(3) + "/1_tmp"));
  peer.Control("{}");
  EXPECT_EQ(driver.Attempt(3, list, "").status, DownloadManager::NoJob);
  for (unsigned long collected = 0; collected != 3;) manager.DoWork(collected, Stringy());
  // At least one chunk was recorded, so the resumed request must start at 10,000 or later; a range
  // from 0 would mean that the work files were ignored.
  EXPECT_EQ(peer.LastRequest().find("Range:bytes=0-"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(JobFolder(3) + "/1"), data);
}

}  // namespace
