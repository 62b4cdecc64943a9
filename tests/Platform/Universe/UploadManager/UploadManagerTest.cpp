// The upload worker against the lab's upload program (demo/lab_server.py) on 127.0.0.1:
// the lab logs every chunk with its arrival time and checks each finished file's SHA-1
// with Python's hashlib; the test names the buffer's files by hashlib's digest too.
// Most tests drive DoWork from the test thread while the worker's own thread stays
// paused; those about pauses, kills, throttling and shut-down run the thread.
#include "Platform/Universe/UploadManager/UploadManager.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/TestSupport/LabServer.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/SpawnedChild.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

using test_support::LabServer;
using test_support::LabUpload;
using test_support::ReadWholeFile;
using test_support::ScratchFolder;
using test_support::SpawnedChild;
using test_support::WriteWholeFile;

constexpr auto cStateDeadline = std::chrono::seconds(120);  // generous, for loaded machines
constexpr int kDoWorkSteps = 200;                           // a bound on the steps a file takes here

// Waits for a state, looking every 20 ms, until the deadline; whether it came.
bool WaitFor(const std::function<bool()>& state) {
  const auto deadline = std::chrono::steady_clock::now() + cStateDeadline;
  while (!state()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

// Python's hashlib digest of a file.
std::string PythonSha1(const std::string& path) {
  SpawnedChild run(
      {VYR_PYTHON, "-c", "import hashlib,sys;print(hashlib.sha1(open(sys.argv[1],'rb').read()).hexdigest())", path},
      false);
  return run.ReadLine();
}

// Bytes that differ from chunk to chunk, so a chunk sent from the wrong offset shows.
std::string Pattern(size_t length, unsigned seed = 7) {
  std::string bytes(length, 0);
  uint32_t x = seed;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

void SetAge(const std::string& path, long seconds) {
  struct timeval now {};
  gettimeofday(&now, nullptr);
  struct timeval times[2] = {now, now};
  times[0].tv_sec -= seconds;
  times[1].tv_sec -= seconds;
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// The reply's result header: "Success=" in any case, then the next offset, the rate and
// the largest chunk.
TEST(UploadReplyValue, ReadsEveryReplyTextAsTheFormatSays) {
  struct Case {
    const char* value;
    int64_t result;
    uint64_t next, rate;
    uint32_t largest;
  } const cases[] = {
      {"Success=150,0,0", 0, 150, 0, 0},
      {"success=200,4096,65536", 0, 200, 4096, 65536},
      {"SUCCESS=4294967296,1,2", 0, 4294967296ull, 1, 2},
      {"Success=18446744073709551616,0,0", 0, UINT64_MAX, 0, 0},
      {"Success=1,2,4294967296", 0, 1, 2, UINT32_MAX},
      {"Success=,,", 0, 0, 0, 0},
      {"Success=200", UploadManager::cResultNoRate, 200, 0, 0},
      {"Success=200 ,0,0", UploadManager::cResultNoRate, 200, 0, 0},
      {"Success=200,5", UploadManager::cResultNoLargestChunk, 200, 5, 0},
      {"Success", UploadManager::cResultNoSuccess, 0, 0, 0},
      {"Failure=200,0,0", UploadManager::cResultNoSuccess, 0, 0, 0},
      {"", UploadManager::cResultNoSuccess, 0, 0, 0},
      {nullptr, UploadManager::cResultNoSuccess, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(null)");
    UploadManager::Reply reply;
    EXPECT_EQ(UploadManager::ParseReplyValue(c.value, reply), c.result);
    EXPECT_EQ(reply.nextOffset, c.next);
    EXPECT_EQ(reply.rate, c.rate);
    EXPECT_EQ(reply.largestChunk, c.largest);
  }
}

class UploadManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_GT(lab.Port(), 0);
    ASSERT_EQ(mkdir(buffer.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  }

  // A worker made paused, pointed at the buffer and the lab.
  std::unique_ptr<UploadManager> Worker(uint32_t chunkSize = UploadManager::cDefaultChunkBytes,
                                        unsigned long long throttle = 0) {
    auto worker = std::make_unique<UploadManager>("", true);
    worker->SetBufferDirectory(buffer.c_str());
    worker->SetParentRelayURL(lab.Base().c_str());
    worker->SetChunkSize(chunkSize);
    worker->SetThrottleKBPS(throttle);
    return worker;
  }

  // A buffer file named by its content's SHA-1.
  std::string Put(const std::string& bytes) {
    const std::string staged = scratch / "staged";
    EXPECT_TRUE(WriteWholeFile(staged, bytes));
    const std::string name = PythonSha1(staged);
    EXPECT_EQ(rename(staged.c_str(), (folder + "/" + name).c_str()), 0);
    return name;
  }
  std::string InBuffer(const std::string& name) const { return folder + "/" + name; }

  // Steps until the file has left the buffer; false when it takes more than the bound.
  bool DriveUntilGone(UploadManager& worker, const std::string& name) {
    for (int step = 0; step < kDoWorkSteps && Exists(InBuffer(name)); ++step) worker.DoWork();
    return !Exists(InBuffer(name));
  }

  // Whether every upload the lab took has been answered or cut off and logged.
  bool AllLogged() const {
    size_t posts = 0;
    for (const std::string& line : lab.Requests()) posts += line.find(" POST ") != std::string::npos;
    return posts == lab.Uploads().size();
  }

  std::vector<std::string> Ranges() const {
    std::vector<std::string> ranges;
    for (const LabUpload& chunk : lab.Uploads()) ranges.push_back(chunk.Range());
    return ranges;
  }

  const ScratchFolder scratch;
  const std::string buffer = scratch / "buffer";
  const std::string folder = buffer + "/" + UploadManager::cBufferSubfolder;
  LabServer lab;
};

TEST_F(UploadManagerTest, SendsASmallFileAsOneChunkAndDeletesItOnceTheServerHoldsIt) {
  const std::string name = Put(Pattern(150));
  auto worker = Worker();
  const uint32_t listWait = worker->DoWork();
  EXPECT_GE(listWait, UploadManager::cMinListWaitMilliseconds);
  EXPECT_LE(listWait, UploadManager::cMaxListWaitMilliseconds);
  worker->DoWork();

  EXPECT_FALSE(Exists(InBuffer(name)));
  EXPECT_EQ(worker->LastResult(), 150);
  EXPECT_EQ(lab.Completion(name), "ok");
  const std::vector<std::string> requests = lab.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("POST /cgi-bin/vtmarven/postfile.exe?sha1=" + name + "&range=0,149,150 HTTP/1.0"),
            std::string::npos)
      << requests[0];
  EXPECT_NE(lab.RequestHead(1).find("Content-Length: 150\r\n"), std::string::npos);
  EXPECT_EQ(lab.Uploads()[0].answer, "Success=150,0,0");
}

// An empty file is one empty chunk whose last byte is -1; the server's 0 finishes it.
TEST_F(UploadManagerTest, AnEmptyFileIsOneEmptyChunk) {
  const std::string name = Put("");
  auto worker = Worker();
  worker->DoWork();
  worker->DoWork();
  EXPECT_FALSE(Exists(InBuffer(name)));
  EXPECT_EQ(Ranges(), std::vector<std::string>{"0,-1,0"});
  EXPECT_NE(lab.RequestHead(1).find("Content-Length: 0\r\n"), std::string::npos);
  EXPECT_EQ(lab.Completion(name), "ok");
}

// The first chunk is 200 bytes, then the configured size or the server's largest chunk.
TEST_F(UploadManagerTest, SendsALargeFileInChunksOfTheSizeOrTheServersLargest) {
  struct Case {
    const char* control;
    uint64_t chunk;
  } const cases[] = {{"{}", 131072}, {"{\"upload_largest\": 65536}", 65536}};
  constexpr uint64_t kLength = 1000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    lab.Control(c.control);
    const size_t before = lab.Uploads().size();
    const std::string name = Put(Pattern(kLength, static_cast<unsigned>(c.chunk)));
    auto worker = Worker();
    ASSERT_TRUE(DriveUntilGone(*worker, name));

    std::vector<std::string> expected = {"0,199,1000000"};
    for (uint64_t at = 200; at < kLength; at += c.chunk)
      expected.push_back(std::to_string(at) + "," + std::to_string(std::min(at + c.chunk, kLength) - 1) + ",1000000");
    std::vector<std::string> ranges = Ranges();
    ranges.erase(ranges.begin(), ranges.begin() + static_cast<long>(before));
    EXPECT_EQ(ranges, expected);
    EXPECT_EQ(lab.Completion(name), "ok");
    EXPECT_EQ(PythonSha1(lab.StoredFile(name)), name);
  }
  EXPECT_EQ(Ranges()[1], "200,131271,1000000");
  EXPECT_EQ(Ranges()[10], "200,65735,1000000");
  EXPECT_EQ(Ranges()[8], "917704,999999,1000000");
}

// Each refused reply has its own last result, keeps the file and restarts it at offset 0.
TEST_F(UploadManagerTest, EachBadReplyHasItsResultAndRestartsTheFile) {
  struct Case {
    const char* control;
    int64_t result;
  } const cases[] = {
      {"{\"upload_result\": \"Success=200\"}", UploadManager::cResultNoRate},
      {"{\"upload_result\": \"Success=200,5\"}", UploadManager::cResultNoLargestChunk},
      {"{\"upload_result\": null}", UploadManager::cResultNoSuccess},
      {"{\"upload_result\": \"Failure=200,0,0\"}", UploadManager::cResultNoSuccess},
      {"{\"upload_http_status\": 500}", -500},
      {"{\"upload_next\": 1001}", UploadManager::cResultPastEnd},
      {"{\"upload_next\": 18446744073709551616}", UploadManager::cResultPastEnd},
  };
  const std::string name = Put(Pattern(1000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    auto worker = Worker(300);
    worker->DoWork();
    worker->DoWork();  // 0,199 accepted: the file stands at 200
    lab.Control(c.control);
    EXPECT_EQ(worker->DoWork(), UploadManager::cMinBackOffMilliseconds);
    EXPECT_EQ(worker->LastResult(), c.result);
    EXPECT_TRUE(Exists(InBuffer(name)));
    lab.Control("{}");
    worker->DoWork();
    EXPECT_EQ(Ranges().back(), "0,199,1000");
    EXPECT_EQ(Ranges()[Ranges().size() - 2], "200,499,1000");
  }
  EXPECT_EQ(lab.Completion(name), "");
}

TEST_F(UploadManagerTest, TheSuccessPrefixIsReadInAnyCase) {
  const std::string name = Put(Pattern(1000));
  auto worker = Worker();
  lab.Control("{\"upload_result\": \"success=200,0,0\"}");
  worker->DoWork();
  worker->DoWork();
  EXPECT_EQ(worker->LastResult(), 200);
  lab.Control("{}");
  worker->DoWork();
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"0,199,1000", "200,999,1000"}));
  EXPECT_FALSE(Exists(InBuffer(name)));
}

TEST_F(UploadManagerTest, AClosedPortGivesANegativeTransferCode) {
  const std::string name = Put(Pattern(500));
  int closedPort = 0;
  {
    // Bound but not listening: nothing answers on it while it is held.
    const int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&address), &size), 0);
    closedPort = ntohs(address.sin_port);
    auto worker = Worker();
    worker->SetParentRelayURL(("http://127.0.0.1:" + std::to_string(closedPort)).c_str());
    worker->DoWork();
    EXPECT_EQ(worker->DoWork(), UploadManager::cMinBackOffMilliseconds);
    EXPECT_LT(worker->LastResult(), UploadManager::cResultPastEnd);
    close(held);
  }
  EXPECT_TRUE(Exists(InBuffer(name)));
  EXPECT_TRUE(lab.Uploads().empty());
}

// Refusals wait 1,000, 2,000, 4,000 ... 30,000 ms; a success to offset 200 keeps the
// back-off, one to another offset clears it.
TEST_F(UploadManagerTest, RefusalsBackOffDoublingToTheCap) {
  Put(Pattern(1000));
  auto worker = Worker();
  worker->DoWork();
  lab.Control("{\"upload_http_status\": 500}");
  for (uint32_t expected : {1000u, 2000u, 4000u}) EXPECT_EQ(worker->DoWork(), expected);
  lab.Control("{}");
  worker->DoWork();  // 0,199 to 200
  lab.Control("{\"upload_http_status\": 500}");
  for (uint32_t expected : {8000u, 16000u, 30000u, 30000u}) EXPECT_EQ(worker->DoWork(), expected);
  lab.Control("{\"upload_skip\": {\"0\": 300}}");
  worker->DoWork();
  lab.Control("{\"upload_http_status\": 500}");
  EXPECT_EQ(worker->DoWork(), 1000u);
}

TEST_F(UploadManagerTest, WaitsAfterAListAndAfterAnUnthrottledChunk) {
  auto worker = Worker();
  for (int i = 0; i < 3; ++i) {
    const uint32_t wait = worker->DoWork();  // the buffer is empty
    EXPECT_GE(wait, UploadManager::cMinListWaitMilliseconds);
    EXPECT_LE(wait, UploadManager::cMaxListWaitMilliseconds);
  }
  EXPECT_TRUE(lab.Requests().empty());
  Put(Pattern(1000));
  lab.Control("{\"upload_rate\": 10000}");
  worker->DoWork();
  // With no throttle the server's rate adds no wait.
  EXPECT_EQ(worker->DoWork(), UploadManager::cMinChunkWaitMilliseconds);
  EXPECT_EQ(worker->DoWork(), UploadManager::cMinChunkWaitMilliseconds);
}

// Throttled to 8 KB/s, chunk k arrives at least (bytes before it) / limit seconds after
// the first, the limit being the throttle or the server's lower rate.
TEST_F(UploadManagerTest, TheThrottleSpacesTheChunks) {
  struct Case {
    const char* control;
    double bytesPerSecond;
  } const cases[] = {{"{}", 8192}, {"{\"upload_rate\": 4096}", 4096}};
  // The first chunk's own trip (staging 200 bytes and connecting) lies before its
  // arrival, not before the worker's stopwatch started.
  constexpr double kFirstTripSeconds = 0.05;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    lab.Control(c.control);
    const size_t before = lab.Uploads().size();
    const std::string name = Put(Pattern(33000, static_cast<unsigned>(c.bytesPerSecond)));
    auto worker = Worker(8192, 8);
    ASSERT_TRUE(worker->Resume(30));
    ASSERT_TRUE(WaitFor([&] { return !Exists(InBuffer(name)); }));
    ASSERT_TRUE(worker->Shutdown(30));
    std::vector<LabUpload> chunks = lab.Uploads();
    chunks.erase(chunks.begin(), chunks.begin() + static_cast<long>(before));
    ASSERT_EQ(chunks.size(), 6u);  // 200, four of 8,192 and 32 bytes
    for (const LabUpload& chunk : chunks)
      EXPECT_GE(chunk.arrival - chunks[0].arrival, double(chunk.first) / c.bytesPerSecond - kFirstTripSeconds)
          << chunk.Range();
    EXPECT_EQ(lab.Completion(name), "ok");
  }
}

// Positions, lengths and the last result are 64-bit: from 2 GiB the last result stays
// positive, and from 4 GiB the range names the true offsets and the right bytes go.
TEST_F(UploadManagerTest, SparseFilesBeyondTwoAndFourGiBSendTheirTrueRanges) {
  struct Case {
    uint64_t length;
    uint64_t skipTo;
    const char* range;
  } const cases[] = {
      {2147484648ull, 2147484148ull, "2147484148,2147484647,2147484648"},
      {4294967596ull, 4294967296ull, "4294967296,4294967595,4294967596"},
  };
  const std::string marker = Pattern(300, 99);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    const std::string name(40, c.length > 3000000000ull ? 'b' : 'a');
    const int fd = open(InBuffer(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.length)), 0);
    const size_t tail = static_cast<size_t>(c.length - c.skipTo);
    ASSERT_EQ(pwrite(fd, marker.data(), std::min(tail, marker.size()), static_cast<off_t>(c.skipTo)),
              static_cast<ssize_t>(std::min(tail, marker.size())));
    close(fd);
    lab.Control("{\"upload_check_sha1\": false, \"upload_skip\": {\"0\": " + std::to_string(c.skipTo) + "}}");
    auto worker = Worker();
    worker->DoWork();
    worker->DoWork();
    EXPECT_EQ(worker->LastResult(), static_cast<int64_t>(c.skipTo));
    worker->DoWork();
    EXPECT_EQ(worker->LastResult(), static_cast<int64_t>(c.length));
    EXPECT_FALSE(Exists(InBuffer(name)));
    EXPECT_EQ(Ranges().back(), c.range);
    EXPECT_NE(lab.Requests().back().find("&range=" + std::string(c.range) + " HTTP/1.0"), std::string::npos);

    std::string arrived(std::min(tail, marker.size()), 0);
    const int stored = open(lab.StoredFile(name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(stored, 0);
    EXPECT_EQ(pread(stored, arrived.data(), arrived.size(), static_cast<off_t>(c.skipTo)),
              static_cast<ssize_t>(arrived.size()));
    close(stored);
    EXPECT_EQ(arrived, marker.substr(0, arrived.size()));
    unlink(lab.StoredFile(name).c_str());
  }
}

// Unfinished files ("_") older than the cleanup hours go unsent; younger ones stay;
// the others are sent oldest first.
TEST_F(UploadManagerTest, DeletesOnlyStaleUnfinishedFilesAndSendsOldestFirst) {
  ASSERT_TRUE(WriteWholeFile(InBuffer("_stale"), "partial"));
  ASSERT_TRUE(WriteWholeFile(InBuffer("_fresh"), "partial"));
  SetAge(InBuffer("_stale"), 73 * 3600);
  SetAge(InBuffer("_fresh"), 71 * 3600);
  std::string a = Put(Pattern(100, 1)), b = Put(Pattern(100, 2));
  if (a > b) std::swap(a, b);
  SetAge(InBuffer(b), 600);  // the later name is the older file
  SetAge(InBuffer(a), 60);
  auto worker = Worker();
  worker->DoWork();
  EXPECT_FALSE(Exists(InBuffer("_stale")));
  EXPECT_TRUE(Exists(InBuffer("_fresh")));
  while (Exists(InBuffer(a)) && lab.Uploads().size() < 4) worker->DoWork();
  const std::vector<LabUpload> chunks = lab.Uploads();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].name, b);
  EXPECT_EQ(chunks[1].name, a);
  worker->DoWork();
  EXPECT_TRUE(Exists(InBuffer("_fresh")));
  for (const LabUpload& chunk : lab.Uploads()) EXPECT_NE(chunk.name[0], '_');
}

TEST_F(UploadManagerTest, TheFileNameEntersTheQueryPercentEncoded) {
  ASSERT_TRUE(WriteWholeFile(InBuffer("odd name&range=1"), "x"));
  auto worker = Worker();
  worker->DoWork();
  worker->DoWork();
  ASSERT_EQ(lab.Requests().size(), 1u);
  EXPECT_NE(lab.Requests()[0].find("?sha1=odd%20name%26range%3d1&range=0,0,1 HTTP/1.0"), std::string::npos)
      << lab.Requests()[0];
  EXPECT_EQ(worker->LastResult(), -400);  // the lab takes only plain names
  EXPECT_TRUE(Exists(InBuffer("odd name&range=1")));
}

// No chunk after the first restarts the file or leaves a gap: each starts where the
// lab's last answer said, or again where the chunk before it did when a pause cut that
// one off.
void ExpectNoRestartNorGap(const std::vector<LabUpload>& chunks) {
  for (size_t i = 1; i < chunks.size(); ++i) {
    const bool next = chunks[i].first == chunks[i - 1].last + 1, again = chunks[i].first == chunks[i - 1].first;
    EXPECT_TRUE(chunks[i].first != 0 && (next || again)) << chunks[i].Range() << " after " << chunks[i - 1].Range();
  }
}

size_t FirstChunks(const std::vector<LabUpload>& chunks) {
  size_t n = 0;
  for (const LabUpload& chunk : chunks) n += chunk.Range().rfind("0,199,", 0) == 0;
  return n;
}

TEST_F(UploadManagerTest, APauseMidFileResumesAtTheLabsOffset) {
  lab.Control("{\"upload_resume\": true}");
  const std::string name = Put(Pattern(100000));
  auto worker = Worker(8192, 16);
  ASSERT_TRUE(worker->Resume(30));
  ASSERT_TRUE(WaitFor([&] { return lab.Uploads().size() >= 3; }));
  ASSERT_TRUE(worker->Pause(30));
  ASSERT_TRUE(WaitFor([&] { return AllLogged(); }));
  const size_t whilePaused = lab.Uploads().size();
  EXPECT_TRUE(Exists(InBuffer(name)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(lab.Uploads().size(), whilePaused);
  ASSERT_TRUE(worker->Resume(30));
  ASSERT_TRUE(WaitFor([&] { return !Exists(InBuffer(name)); }));
  const std::vector<LabUpload> chunks = lab.Uploads();
  EXPECT_EQ(FirstChunks(chunks), 1u);
  ExpectNoRestartNorGap(chunks);
  EXPECT_EQ(lab.Completion(name), "ok");
}

TEST_F(UploadManagerTest, AKillMidFileThenARestartGoOnAtTheLabsOffset) {
  lab.Control("{\"upload_resume\": true}");
  const std::string name = Put(Pattern(100000));
  auto worker = Worker(8192, 16);
  ASSERT_TRUE(worker->Resume(30));
  ASSERT_TRUE(WaitFor([&] { return lab.Uploads().size() >= 3; }));
  worker.reset();
  ASSERT_TRUE(WaitFor([&] { return AllLogged(); }));
  const std::vector<LabUpload> killed = lab.Uploads();
  long long held = 0;
  for (const LabUpload& chunk : killed)
    if (chunk.first <= held && chunk.received == chunk.last - chunk.first + 1) held = std::max(held, chunk.last + 1);
  ASSERT_GT(held, 200);

  worker = Worker(8192, 16);
  ASSERT_TRUE(worker->Resume(30));
  ASSERT_TRUE(WaitFor([&] { return !Exists(InBuffer(name)); }));
  const std::vector<LabUpload> chunks = lab.Uploads();
  ASSERT_GT(chunks.size(), killed.size() + 1);
  const LabUpload& restart = chunks[killed.size()];
  EXPECT_EQ(restart.Range(), "0,199,100000");
  EXPECT_EQ(restart.answer, "Success=" + std::to_string(held) + ",0,0");
  EXPECT_EQ(chunks[killed.size() + 1].first, held);
  EXPECT_EQ(FirstChunks(chunks), 2u);
  EXPECT_EQ(lab.Completion(name), "ok");
}

TEST_F(UploadManagerTest, SettersTakeEffectOnlyWhilePaused) {
  UploadManager running("", false);
  running.SetBufferDirectory("/elsewhere");
  running.SetParentURL("http://127.0.0.1:1/other");
  running.SetParentRelayURL("http://127.0.0.1:2");
  running.SetChunkSize(10);
  running.SetThrottleKBPS(10);
  running.SetCleanupHours(10);
  EXPECT_EQ(running.BufferDirectory(), UploadManager::cDefaultBufferDirectory);
  EXPECT_EQ(running.UploadPath(), UploadManager::cDefaultUploadPath);
  EXPECT_EQ(running.ParentRelayURL(), UploadManager::cDefaultParentRelayURL);
  EXPECT_EQ(running.ChunkSize(), UploadManager::cDefaultChunkBytes);
  EXPECT_EQ(running.ThrottleKBPS(), 0u);
  EXPECT_EQ(running.CleanupHours(), UploadManager::cDefaultCleanupHours);

  ASSERT_TRUE(running.Pause(30));
  running.SetChunkSize(10);
  running.SetParentURL("http://127.0.0.1:1/other");
  EXPECT_EQ(running.ChunkSize(), 10u);
  EXPECT_EQ(running.UploadPath(), "http://127.0.0.1:1/other");
}

TEST_F(UploadManagerTest, OneManagerIsInstalledAtATime) {
  EXPECT_FALSE(UploadManager::IsUploadManagerInstalled());
  {
    UploadManager first("", true);
    EXPECT_EQ(&UploadManager::GetUploadManager(), &first);
    {
      UploadManager second("", true);
      EXPECT_EQ(&UploadManager::GetUploadManager(), &second);
    }
    EXPECT_EQ(&UploadManager::GetUploadManager(), &first);
  }
  EXPECT_FALSE(UploadManager::IsUploadManagerInstalled());
}

// A shut-down reaches a worker whose POST the lab leaves unanswered far longer than the
// shut-down's own wait.
TEST_F(UploadManagerTest, AShutdownWithinAStalledPostReturns) {
  lab.Control("{\"upload_stall\": 300}");
  Put(Pattern(1000));
  auto worker = Worker();
  ASSERT_TRUE(worker->Resume(30));
  ASSERT_TRUE(WaitFor([&] { return !lab.Requests().empty(); }));
  EXPECT_TRUE(worker->Shutdown(30));
  EXPECT_TRUE(lab.Uploads().empty());
}

// The upload path is a full URL when it begins with "http", else it follows the parent
// relay URL.
TEST_F(UploadManagerTest, AFullUploadURLIsUsedAsItIs) {
  const std::string name = Put(Pattern(100));
  auto worker = Worker();
  worker->SetParentRelayURL("http://127.0.0.1:1");
  worker->SetParentURL((lab.Base() + "/cgi-bin/vtmarven/postfile.exe").c_str());
  worker->DoWork();
  worker->DoWork();
  EXPECT_FALSE(Exists(InBuffer(name)));
  EXPECT_EQ(lab.Completion(name), "ok");
}

}  // namespace
