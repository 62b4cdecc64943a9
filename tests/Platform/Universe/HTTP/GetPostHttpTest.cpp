#include "Platform/Universe/HTTP/GetPostHttp.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "Platform/Universe/Basics/UniqueHandles.h"
#include "tests/Platform/Universe/HTTP/HttpTestServer.h"
#include "tests/Platform/Universe/HTTP/TransferGrace.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

// A 64-byte label is no DNS name, so the lookup fails before any query leaves.
const std::string cUnresolvableURL = "http://" + std::string(64, 'n') + ".invalid/";

using http_test::HttpTestServer;
using http_test::TransferGrace;
using Clock = std::chrono::steady_clock;
using test_support::ReadWholeFile;

class CancelThrown {};
class ProgressThrown {};

// The callbacks are plain functions, so what they see and answer lives here; each test
// starts from a clean state.
std::mutex seenLock;
std::vector<std::string> messagesSeen;
std::vector<unsigned long> progressSeen;
std::atomic<unsigned long> lastProgress{0};
std::atomic<unsigned long> cancelAtProgress{0};  // 0: never
std::atomic<bool> cancelThrows{false};
std::atomic<bool> progressThrows{false};
std::atomic<int> cancelCalls{0};
std::atomic<int> chunksSeen{0};           // "Receiving data" messages
std::atomic<int> cancelAfterChunks{0};    // 0: never
std::atomic<Clock::rep> cancelAtTime{0};  // on Clock; 0: never
std::atomic<unsigned long> rangeSeen{0};  // the length the hook last told its length callback
// The folder and output name whose neighbours each progress call measures (empty: none),
// and the largest neighbour seen: the staging file as it stands before the next write.
std::string watchedFolder, watchedOutput;
uint64_t largestBeside = 0;

void MeasureBeside() {
  std::string folder, output;
  {
    std::lock_guard<std::mutex> hold(seenLock);
    folder = watchedFolder;
    output = watchedOutput;
  }
  if (folder.empty()) return;
  UniqueDir dir(opendir(folder.c_str()));
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    struct stat status {};
    if (name == "." || name == ".." || name == output || stat((folder + "/" + name).c_str(), &status) != 0) continue;
    std::lock_guard<std::mutex> hold(seenLock);
    largestBeside = std::max(largestBeside, static_cast<uint64_t>(status.st_size));
  }
}

bool RecordMessage(const char* text) {
  if (std::string(text) == "Receiving data") ++chunksSeen;
  std::lock_guard<std::mutex> hold(seenLock);
  messagesSeen.push_back(text);
  return true;
}

bool RecordProgress(unsigned long done) {
  if (progressThrows && done > 0) throw ProgressThrown();
  MeasureBeside();
  {
    std::lock_guard<std::mutex> hold(seenLock);
    progressSeen.push_back(done);
  }
  lastProgress = done;
  return true;
}

bool Cancel() {
  ++cancelCalls;
  if (cancelAfterChunks != 0 && chunksSeen >= cancelAfterChunks) return true;
  if (cancelAtTime != 0 && Clock::now().time_since_epoch().count() >= cancelAtTime) return true;
  unsigned long at = cancelAtProgress;
  if (at == 0 || lastProgress < at) return false;
  if (cancelThrows) throw CancelThrown();
  return true;
}

bool RefuseMessage(const char*) { return false; }

// The kernel tasks of this process, so that a worker started meanwhile can be told apart.
std::set<long> Tasks() {
  std::set<long> tasks;
  UniqueDir dir(opendir("/proc/self/task"));
  if (dir == nullptr) return tasks;
  while (dirent* entry = readdir(dir.get()))
    if (entry->d_name[0] != '.') tasks.insert(std::stol(entry->d_name));
  return tasks;
}

// Where the kernel task sleeps; empty once it is gone.
std::string TaskWaitChannel(long task) {
  std::ifstream file("/proc/self/task/" + std::to_string(task) + "/wchan");
  std::string channel;
  std::getline(file, channel);
  return channel;
}

// What the cancel callback of a lookup's cancel sees: the tasks before the exchange, the
// worker it found, and whether that worker slept on a futex when the cancel came.
std::set<long> tasksBefore;
std::atomic<long> workerTask{0};
std::atomic<bool> cancelledWhileWaiting{false};

// Asked while the worker is looking up: waits until the new task sleeps on a futex (its
// wait for go or abort, as a lookup from the hosts file takes no lock that another
// thread holds) and then cancels. Asked once the worker is connecting or has ended, it
// does not cancel.
bool CancelOnceTheWorkerWaits() {
  for (auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until; usleep(1000)) {
    long found = 0;
    for (long task : Tasks())
      if (tasksBefore.count(task) == 0) found = task;
    if (found == 0) return false;
    workerTask = found;
    if (TaskWaitChannel(found).find("futex") != std::string::npos) {
      cancelledWhileWaiting = true;
      return true;
    }
  }
  return false;
}

// Whether the task is gone, waiting for it as long as a loaded machine may need.
bool TaskEnds(long task) {
  const std::string entry = "/proc/self/task/" + std::to_string(task);
  for (auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until && access(entry.c_str(), F_OK) == 0;)
    usleep(1000);
  return access(entry.c_str(), F_OK) != 0;
}

bool RecordRange(unsigned long length) {
  rangeSeen = length;
  return true;
}

class GetPostHttpTest : public test_support::ScratchFolderTest {
protected:
  void SetUp() override {
    std::lock_guard<std::mutex> hold(seenLock);
    messagesSeen.clear();
    progressSeen.clear();
    lastProgress = 0;
    cancelAtProgress = 0;
    cancelThrows = false;
    progressThrows = false;
    cancelCalls = 0;
    chunksSeen = 0;
    cancelAfterChunks = 0;
    cancelAtTime = 0;
    rangeSeen = 0;
    watchedFolder.clear();
    watchedOutput.clear();
    largestBeside = 0;
    cancelledWhileWaiting = false;
  }

  // A GET of the path into `out` with bound as the hook's maximumBodyBytes.
  int GetBounded(const std::string& path, const std::string& out, uint64_t bound) {
    HeaderHandler hook;
    hook.maximumBodyBytes = bound;
    return Get(server.URL(path), out, hook);
  }

  // Whether the server has seen `count` of its endless answers' clients go, waiting for
  // it as long as a loaded machine may need.
  bool ServerSawCloses(int count) {
    for (auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
      HeaderHandler hook;
      std::string out = closedFolder / "closed";
      if (GetHttpWithProgress(server.URL("/closed").c_str(), auth, out.c_str(), hook, nullptr, nullptr, nullptr,
                              nullptr) == cHttpCompleted &&
          std::stoi(ReadWholeFile(out)) >= count)
        return true;
      usleep(20000);
    }
    return false;
  }

  int Get(const std::string& url, const std::string& out, HeaderHandler& hook) {
    return GetHttpWithProgress(url.c_str(), auth, out.c_str(), hook, &status, RecordProgress, RecordMessage, Cancel);
  }

  HttpTestServer server;
  AuthenticationHandler auth;
  int status = -1;
  test_support::ScratchFolder closedFolder;
};

// The first `count` bytes of the /bytes/ answers: 0 to 255 over and over.
std::string CountingBytes(size_t count) {
  std::string bytes(count, 0);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i % 256);
  return bytes;
}

// An old output file with every byte value, so a partial write over it would show.
const std::string cOldContent = CountingBytes(256) + "old";

TEST_F(GetPostHttpTest, GetsIntoAFileWithTheHooksLinesAndReadsTheAnswer) {
  HeaderHandler hook(Stringy("Vantir VYRClient"));
  std::string out = Path("answer");
  ASSERT_EQ(Get(server.URL("/a/b"), out, hook), cHttpCompleted);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(hook.httpStatus, 200);
  std::string expected =
      "GET /a/b HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
      "User-Agent: (Vantir VYRClient 4.1.4.7)\r\n\r\n";
  EXPECT_EQ(ReadWholeFile(out), expected);
  EXPECT_EQ(hook.contentLength, static_cast<int64_t>(expected.size()));
  std::lock_guard<std::mutex> hold(seenLock);
  EXPECT_EQ(messagesSeen, (std::vector<std::string>{"Looking up server", "Connecting to server", "Sending request",
                                                    "Receiving data"}));
  EXPECT_EQ(progressSeen, std::vector<unsigned long>{0});
}

TEST_F(GetPostHttpTest, StoresEveryStatusesBodyAndHandsBackTheStatus) {
  HeaderHandler hook;
  std::string out = Path("missing");
  EXPECT_EQ(Get(server.URL("/missing"), out, hook), cHttpCompleted);
  EXPECT_EQ(status, 404);
  EXPECT_EQ(ReadWholeFile(out), "not here");
}

TEST_F(GetPostHttpTest, AnUnanswerableChallengeIsAnAuthenticationFailureWithItsBodyStored) {
  HeaderHandler hook;
  std::string out = Path("denied");
  EXPECT_EQ(Get(server.URL("/auth"), out, hook), cHttpAuthenticationFailed);
  EXPECT_EQ(status, 401);
  EXPECT_EQ(ReadWholeFile(out), "denied");

  auth.userName = "Aladdin";
  auth.password = "open sesame";
  ASSERT_EQ(Get(server.URL("/auth"), out, hook), cHttpCompleted);
  EXPECT_EQ(status, 200);
  EXPECT_NE(ReadWholeFile(out).find("\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"), std::string::npos);
}

TEST_F(GetPostHttpTest, ReportsLargeDownloadsProgressInSixtyFourBits) {
  static_assert(sizeof(unsigned long) >= sizeof(uint64_t), "the progress callbacks carry 64-bit sizes");
  struct Case {
    const char* path;
    uint64_t announced;  // the answer's Content-Length
    size_t sent;         // the body bytes the peer sends before it closes
    int result;
  } cases[] = {
      {"/bytes/300000", 300000, 300000, cHttpCompleted},
      // 2^32 + 1000: cut to 32 bits it would be the thousand bytes sent, a whole answer.
      {"/announce/4294968296", 4294968296, 1000, cHttpReceiveFailed},
  };
  for (const Case& c : cases) {
    SetUp();
    HeaderHandler hook;
    hook.lengthCallback = RecordRange;
    hook.maximumBodyBytes = c.announced;
    std::string out = Path("bytes");
    test_support::WriteWholeFile(out, cOldContent);
    ASSERT_EQ(Get(server.URL(c.path), out, hook), c.result) << c.path;
    EXPECT_EQ(hook.contentLength, static_cast<int64_t>(c.announced)) << c.path;
    EXPECT_EQ(rangeSeen, c.announced) << c.path;
    EXPECT_EQ(ReadWholeFile(out), c.result == cHttpCompleted ? CountingBytes(c.sent) : cOldContent) << c.path;
    std::lock_guard<std::mutex> hold(seenLock);
    ASSERT_FALSE(progressSeen.empty()) << c.path;
    EXPECT_EQ(progressSeen.front(), 0u) << c.path;
    for (size_t i = 1; i < progressSeen.size(); ++i) EXPECT_GT(progressSeen[i], progressSeen[i - 1]) << c.path;
    EXPECT_LT(progressSeen.back(), c.sent) << c.path;
  }
}

// The names in a folder, so that a staging file left behind would show.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  UniqueDir dir(opendir(folder.c_str()));
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(GetPostHttpTest, FailsCutShortAnswersAndUnwritableOutputLeavingTheOldFile) {
  test_support::WriteWholeFile(Path("cut"), "old");
  constexpr int64_t unchecked = -1;
  struct Case {
    const char* path;
    const char* output;
    int result;
    int64_t announced;  // the length the hook reads: what the peer sent, 0 for a refused header
  } cases[] = {
      {"/cut", "cut", cHttpReceiveFailed, 100},
      {"/huge", "huge", cHttpReceiveFailed, 3000000000},  // above the default cap
      {"/bigheader", "big", cHttpReceiveFailed, 0},
      {"/a", "no-such-folder/out", cHttpOutputFileFailed, unchecked},
  };
  for (const Case& c : cases) {
    HeaderHandler hook;
    EXPECT_EQ(Get(server.URL(c.path), Path(c.output), hook), c.result) << c.path;
    if (c.announced != unchecked) {
      EXPECT_EQ(hook.contentLength, c.announced) << c.path;
    }
  }
  EXPECT_EQ(ReadWholeFile(Path("cut")), "old");
  EXPECT_EQ(Entries(root), std::vector<std::string>{"cut"});

  // A write that fails midway fails the transfer: the process's file-size limit is
  // lowered for the one transfer (no fork: other tests' workers may still be winding
  // down), with SIGXFSZ ignored so the write fails with EFBIG.
  std::string url = server.URL("/bytes/100000"), out = Path("limited");
  test_support::WriteWholeFile(out, "old");
  struct rlimit previous {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  void (*previousHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {50000, previous.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  HeaderHandler hook;
  int code = Get(url, out, hook);
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(code, cHttpOutputFileFailed);
  EXPECT_EQ(ReadWholeFile(out), "old");
  EXPECT_EQ(Entries(root), (std::vector<std::string>{"cut", "limited"}));
}

TEST_F(GetPostHttpTest, RefusesUnsafeRequestsBeforeSendingAnything) {
  HeaderHandler hook;
  EXPECT_EQ(GetHttpWithProgress(nullptr, auth, "", hook, &status, nullptr, nullptr, nullptr), cHttpBadURL);
  struct Case {
    std::string url;
    int result;
  } cases[] = {
      {"", cHttpBadURL},
      {"HTTP://127.0.0.1/", cHttpNotHttpURL},
      {server.URL("/a b"), cHttpBadURL},
      {server.URL("/a\r\nX: y"), cHttpBadURL},
      {"http://u:p@127.0.0.1:" + std::to_string(server.Port()) + "/", cHttpBadURL},
      {server.URL("/" + std::string(4000, 'p')), cHttpBadURL},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.url, Path("x"), hook), c.result) << c.url.substr(0, 80);

  for (const char* name : {"Agent\rX-Injected: 1", "Agent\nX-Injected: 1"}) {
    HeaderHandler badAgent{Stringy(name)};
    EXPECT_EQ(Get(server.URL("/a"), Path("x"), badAgent), cHttpBadURL) << name;
  }
  char value[64];
  for (const char* headers : {"X-A: 1\r\n\r\nGET /smuggled HTTP/1.0\r\n", "X-A: 1"}) {
    EXPECT_EQ(GetHttpWithHeaders(server.URL("/a").c_str(), Path("x").c_str(), "x:", value, sizeof value, &status,
                                 headers, nullptr),
              cHttpBadURL)
        << headers;
  }
  EXPECT_NE(access(Path("x").c_str(), F_OK), 0);  // no exchange got as far as its output file
}

TEST_F(GetPostHttpTest, PostsAFileInPiecesAndCapturesTheNamedField) {
  std::string body;
  for (int i = 0; i < 10000; ++i) body += static_cast<char>('a' + i * 7 % 26);
  std::string postFile = Path("post"), answer = Path("answer");
  test_support::WriteWholeFile(postFile, body);
  HeaderHandler hook(Stringy("Vantir VYRClient"));
  ASSERT_EQ(PostHttpWithProgress(server.URL("/post").c_str(), auth, postFile.c_str(), answer.c_str(), hook, &status,
                                 RecordProgress, RecordMessage, Cancel),
            cHttpCompleted);
  EXPECT_EQ(status, 200);
  std::string head = ReadWholeFile(answer);
  EXPECT_EQ(head,
            "POST /post HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Length: 10000\r\nHost: 127.0.0.1\r\n"
            "Accept: */*\r\nUser-Agent: (Vantir VYRClient 4.1.4.7)\r\n\r\n");
  {
    std::lock_guard<std::mutex> hold(seenLock);
    EXPECT_EQ(progressSeen, (std::vector<unsigned long>{4096, 8192, 10000}));
    EXPECT_EQ(messagesSeen,
              (std::vector<std::string>{"Looking up server", "Connecting to server", "Sending request", "Sending data",
                                        "Sending data", "Sending data", "Waiting for response"}));
  }

  // The server's digest of what it received, against sha1sum's of the file.
  char value[16];
  ASSERT_EQ(PostHttp(server.URL("/post").c_str(), postFile.c_str(), nullptr, "x-body-sha1:", value, sizeof value,
                     &status, nullptr),
            cHttpCompleted);
  std::string digest = peer_process::RunCapture("sha1sum " + postFile).substr(0, 40);
  EXPECT_EQ(std::string(value), digest.substr(0, sizeof value - 1));
  char whole[64];
  ASSERT_EQ(PostHttp(server.URL("/post").c_str(), postFile.c_str(), nullptr, "x-body-sha1:", whole, sizeof whole,
                     &status, nullptr),
            cHttpCompleted);
  EXPECT_EQ(std::string(whole), digest);
  ASSERT_EQ(PostHttp(server.URL("/post").c_str(), postFile.c_str(), nullptr, "x-vyr-upload-result:", whole,
                     sizeof whole, &status, nullptr),
            cHttpCompleted);
  EXPECT_STREQ(whole, "stored 10000");
  ASSERT_EQ(PostHttp(server.URL("/post").c_str(), postFile.c_str(), nullptr, "x-absent:", whole, sizeof whole, &status,
                     nullptr),
            cHttpCompleted);
  EXPECT_STREQ(whole, "");
}

TEST_F(GetPostHttpTest, APostOfAMissingFileSendsNothing) {
  char value[8];
  int before = -1;
  {
    HeaderHandler hook;
    ASSERT_EQ(Get(server.URL("/connections"), Path("count"), hook), cHttpCompleted);
    before = std::stoi(ReadWholeFile(Path("count")));
  }
  EXPECT_EQ(PostHttp(server.URL("/post").c_str(), Path("absent").c_str(), nullptr, "x:", value, sizeof value, &status,
                     nullptr),
            cHttpThreadFailed);
  HeaderHandler hook;
  ASSERT_EQ(Get(server.URL("/connections"), Path("count"), hook), cHttpCompleted);
  EXPECT_EQ(std::stoi(ReadWholeFile(Path("count"))), before + 1);
}

TEST_F(GetPostHttpTest, TheRequestHeaderTextReplacesTheUserAgentLine) {
  char value[64];
  std::string out = Path("echo");
  ASSERT_EQ(GetHttpWithHeaders(server.URL("/a").c_str(), out.c_str(), "content-length:", value, sizeof value, &status,
                               "X-Vyr: 1\r\nUser-Agent: other\r\n", nullptr),
            cHttpCompleted);
  std::string echoed = ReadWholeFile(out);
  EXPECT_EQ(echoed,
            "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
            "X-Vyr: 1\r\nUser-Agent: other\r\n\r\n");
  EXPECT_EQ(std::string(value), std::to_string(echoed.size()));

  ASSERT_EQ(GetHttp(server.URL("/a").c_str(), out.c_str(), "x:", value, sizeof value, &status, nullptr),
            cHttpCompleted);
  EXPECT_NE(ReadWholeFile(out).find("\r\nUser-Agent: Vantir GetPostHTTP\r\n\r\n"), std::string::npos);
}

TEST_F(GetPostHttpTest, ACancelInTheBodyWakesTheWorkerAndLeavesTheOldFile) {
  HeaderHandler hook;
  std::string out = Path("slow");
  test_support::WriteWholeFile(out, "old");
  cancelAtProgress = 1000;
  EXPECT_EQ(Get(server.URL("/slow"), out, hook), cHttpCancelled);
  EXPECT_GE(lastProgress, 1000u);
  EXPECT_GT(cancelCalls, 0);
  EXPECT_EQ(ReadWholeFile(out), "old");
  EXPECT_EQ(Entries(root), std::vector<std::string>{"slow"});
}

TEST_F(GetPostHttpTest, AWholeAnswerReplacesTheOldFile) {
  HeaderHandler hook;
  std::string out = Path("whole");
  test_support::WriteWholeFile(out, std::string(100000, 'o'));
  ASSERT_EQ(Get(server.URL("/missing"), out, hook), cHttpCompleted);
  EXPECT_EQ(ReadWholeFile(out), "not here");
  EXPECT_EQ(Entries(root), std::vector<std::string>{"whole"});
}

TEST_F(GetPostHttpTest, AThrowingCancelOrProgressReachesTheCaller) {
  HeaderHandler hook;
  cancelAtProgress = 1000;
  cancelThrows = true;
  EXPECT_THROW(Get(server.URL("/slow"), Path("slow"), hook), CancelThrown);

  SetUp();
  progressThrows = true;
  // Longer than two receive blocks, so at least one progress call reports bytes done.
  const std::string longerThanTwoBlocks = "/bytes/" + std::to_string(2 * cHttpReceiveBlockSize + 1);
  EXPECT_THROW(Get(server.URL(longerThanTwoBlocks), Path("bytes"), hook), ProgressThrown);

  // After both, the client still works.
  SetUp();
  EXPECT_EQ(Get(server.URL("/a"), Path("a"), hook), cHttpCompleted);
}

TEST_F(GetPostHttpTest, AMessageCallbackThatAnswersFalseCancels) {
  HeaderHandler hook;
  EXPECT_EQ(GetHttpWithProgress(server.URL("/a").c_str(), auth, Path("a").c_str(), hook, &status, nullptr,
                                RefuseMessage, nullptr),
            cHttpCancelled);
}

TEST_F(GetPostHttpTest, FailedLookupsAndConnectionsHaveTheirCodes) {
  HeaderHandler hook;
  struct Case {
    std::string url;
    int result;
  } cases[] = {
      {cUnresolvableURL, cHttpLookupFailed},
      {"http://127.0.0.1:1/", cHttpConnectFailed},
      {"http:///path", cHttpThreadFailed},  // no host to go to
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.url, Path("x"), hook), c.result) << c.url;
}

TEST_F(GetPostHttpTest, GoesThroughAProxyWithTheAbsoluteURL) {
  HeaderHandler hook;
  auth.proxyHost = "127.0.0.1";
  auth.proxyPort = server.Port();
  ASSERT_EQ(Get("http://relay.test:8080/a", Path("proxied"), hook), cHttpCompleted);
  EXPECT_EQ(ReadWholeFile(Path("proxied"))
                .rfind("GET http://relay.test:8080/a HTTP/1.0\r\n"
                       "Proxy-Connection: Keep-Alive\r\nHost: relay.test\r\n",
                       0),
            0u);
}

TEST_F(GetPostHttpTest, ASenderBelowTheFloorFailsAfterTheGraceLeavingTheOldFile) {
  TransferGrace grace("1");
  // One byte a second, where the answer's header, its body with a length, or its body
  // without one is due.
  for (const char* path : {"/trickle/header", "/trickle/body", "/trickle/nolength"}) {
    HeaderHandler hook;
    std::string out = Path("old");
    test_support::WriteWholeFile(out, cOldContent);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(Get(server.URL(path), out, hook), cHttpReceiveFailed) << path;
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(1)) << path;
    EXPECT_EQ(ReadWholeFile(out), cOldContent) << path;
    EXPECT_EQ(Entries(root), std::vector<std::string>{"old"}) << path;
  }
}

TEST_F(GetPostHttpTest, ASenderAboveTheFloorOutlastsTheGrace) {
  TransferGrace grace("2");
  HeaderHandler hook;
  std::string out = Path("paced");
  // 40 pieces of 10 KiB a tenth of a second apart: some 100 KiB/s for 4 s.
  Clock::time_point start = Clock::now();
  ASSERT_EQ(Get(server.URL("/paced/40/10240/100"), out, hook), cHttpCompleted);
  EXPECT_GT(Clock::now() - start, std::chrono::seconds(2));
  std::string expected;
  for (int piece = 0; piece < 40; ++piece) expected += std::string(10240, static_cast<char>(piece));
  EXPECT_EQ(ReadWholeFile(out), expected);
}

TEST_F(GetPostHttpTest, AnUploadThatKeepsUpTheFloorOutlastsTheGraceWhileNothingComesBack) {
  TransferGrace grace("1");
  // 4 MiB taken by a server reading some 1.6 MB/s: the answer comes only after the
  // grace, so the bytes sent must count as the exchange's progress.
  std::string body(4 << 20, 'u');
  std::string postFile = Path("upload"), answer = Path("answer");
  test_support::WriteWholeFile(postFile, body);
  HeaderHandler hook;
  Clock::time_point start = Clock::now();
  ASSERT_EQ(PostHttpWithProgress(server.URL("/slowread").c_str(), auth, postFile.c_str(), answer.c_str(), hook, &status,
                                 nullptr, nullptr, nullptr),
            cHttpCompleted);
  EXPECT_GT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(status, 200);
  EXPECT_NE(ReadWholeFile(answer).find("POST /slowread HTTP/1.0\r\n"), std::string::npos);
}

TEST_F(GetPostHttpTest, AGraceOutsideItsRangeIsIgnored) {
  // Each would cut the trickle within a second or two if it were read as a number; a
  // cancel after 1.5 s shows the exchange was still going.
  for (const char* value : {"0", "1s", " 1", "1.5"}) {
    SetUp();
    TransferGrace grace(value);
    HeaderHandler hook;
    cancelAtTime = (Clock::now() + std::chrono::milliseconds(1500)).time_since_epoch().count();
    EXPECT_EQ(Get(server.URL("/trickle/nolength"), Path("t"), hook), cHttpCancelled) << '"' << value << '"';
  }
}

TEST_F(GetPostHttpTest, ABodyBoundIsKeptExactly) {
  enum Body { none, some, any };  // "Receiving data" before the end: never, at least once, either
  struct Case {
    const char* path;
    uint64_t bound;
    bool post;
    int result;
    size_t stored;  // the new file's size when the transfer completes
    char fill;      // its bytes: one letter, or 0 for the /bytes/ answers' counting bytes
    Body body;
  } cases[] = {
      {"/bytes/5000", 5000, false, cHttpCompleted, 5000, 0, any},
      {"/bytes/5001", 5000, false, cHttpReceiveFailed, 0, 0, none},
      {"/empty", 0, false, cHttpCompleted, 0, 0, none},
      {"/bytes/1", 0, false, cHttpReceiveFailed, 0, 0, none},
      {"/nolengthbytes/5000", 5000, false, cHttpCompleted, 5000, 'n', any},
      {"/nolengthbytes/5001", 5000, false, cHttpReceiveFailed, 0, 0, any},
      // The default cap: a length above it fails before the body, one at it is taken
      // (and then fails only because the peer stops short).
      {"/announce/4294967297", HeaderHandler::cNoBodyBound, false, cHttpReceiveFailed, 0, 0, none},
      {"/announce/4294967296", HeaderHandler::cNoBodyBound, false, cHttpReceiveFailed, 0, 0, some},
      {"/bytes/5000", 5000, true, cHttpCompleted, 5000, 0, any},
      {"/bytes/5001", 5000, true, cHttpReceiveFailed, 0, 0, any},
  };
  std::string postFile = Path("post");
  test_support::WriteWholeFile(postFile, "posted");
  for (const Case& c : cases) {
    SetUp();
    std::string label = std::string(c.post ? "POST " : "GET ") + c.path + " bound " + std::to_string(c.bound);
    std::string out = Path("old");
    test_support::WriteWholeFile(out, cOldContent);
    int code;
    if (c.post) {
      HeaderHandler hook;
      hook.maximumBodyBytes = c.bound;
      code = PostHttpWithProgress(server.URL(c.path).c_str(), auth, postFile.c_str(), out.c_str(), hook, &status,
                                  nullptr, nullptr, nullptr);
    } else {
      code = GetBounded(c.path, out, c.bound);
    }
    EXPECT_EQ(code, c.result) << label;
    if (c.result == cHttpCompleted) {
      EXPECT_EQ(ReadWholeFile(out), c.fill == 0 ? CountingBytes(c.stored) : std::string(c.stored, c.fill)) << label;
    } else {
      EXPECT_EQ(ReadWholeFile(out), cOldContent) << label;
    }
    if (c.body != any) {
      EXPECT_EQ(chunksSeen > 0, c.body == some) << label;
    }
    EXPECT_EQ(Entries(root), (std::vector<std::string>{"old", "post"})) << label;
  }
}

TEST_F(GetPostHttpTest, AnEndlessBodyStopsAtTheBound) {
  constexpr uint64_t bound = 10000;
  {
    std::lock_guard<std::mutex> hold(seenLock);
    watchedFolder = root;
    watchedOutput = "old";
  }
  struct Case {
    const char* path;
    bool stored;  // whether any of it reaches the staging file
  } cases[] = {
      {"/endless", true},                 // no length
      {"/endless/1000000000000", false},  // a length far above the bound, and no end
  };
  int closes = 0;
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> hold(seenLock);
      largestBeside = 0;
    }
    chunksSeen = 0;
    std::string out = Path("old");
    test_support::WriteWholeFile(out, cOldContent);
    EXPECT_EQ(GetBounded(c.path, out, bound), cHttpReceiveFailed) << c.path;
    EXPECT_EQ(ReadWholeFile(out), cOldContent) << c.path;
    EXPECT_EQ(Entries(root), std::vector<std::string>{"old"}) << c.path;
    EXPECT_EQ(chunksSeen > 0, c.stored) << c.path;
    {
      std::lock_guard<std::mutex> hold(seenLock);
      EXPECT_LE(largestBeside, bound) << c.path;
      EXPECT_EQ(largestBeside > 0, c.stored) << c.path;
    }
    EXPECT_TRUE(ServerSawCloses(++closes)) << c.path;
  }
}

// Whether this kernel names a sleeping task's wait channel ("futex_wait_queue" and the
// like); some hide it, and then a worker's wait cannot be told apart.
bool WaitChannelsAreNamed() {
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::atomic<long> task{0};
  std::thread sleeper([&] {
    task = static_cast<long>(gettid());
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait(lock, [&] { return done; });
  });
  bool named = false;
  for (auto until = Clock::now() + std::chrono::seconds(5); !named && Clock::now() < until; usleep(1000))
    named = task != 0 && TaskWaitChannel(task).find("futex") != std::string::npos;
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  wake.notify_all();
  sleeper.join();
  return named;
}

TEST_F(GetPostHttpTest, ACancelWhileTheWorkerWaitsForGoEndsItWithoutConnecting) {
  if (!WaitChannelsAreNamed()) GTEST_SKIP() << "this kernel does not name wait channels";
  cancelledWhileWaiting = false;  // an earlier run's, in the same process
  // The cancel is asked only while the lookup runs; a short lookup may end first, and
  // then the exchange simply completes and is tried again.
  const std::string url = "http://localhost:" + std::to_string(server.Port()) + "/a";
  for (int attempt = 0; attempt < 1000 && !cancelledWhileWaiting; ++attempt) {
    HeaderHandler counting;
    ASSERT_EQ(Get(server.URL("/connections"), Path("count"), counting), cHttpCompleted);
    const int before = std::stoi(ReadWholeFile(Path("count")));
    unlink(Path("a").c_str());  // an earlier, completed attempt's answer
    tasksBefore = Tasks();
    workerTask = 0;
    HeaderHandler hook;
    const int result = GetHttpWithProgress(url.c_str(), auth, Path("a").c_str(), hook, &status, nullptr, nullptr,
                                           CancelOnceTheWorkerWaits);
    if (!cancelledWhileWaiting) {
      ASSERT_EQ(result, cHttpCompleted);
      continue;
    }
    EXPECT_EQ(result, cHttpCancelled);
    ASSERT_NE(workerTask, 0);
    // Woken by the abort, the worker ends by itself, and it never connected.
    EXPECT_TRUE(TaskEnds(workerTask));
    ASSERT_EQ(Get(server.URL("/connections"), Path("count"), counting), cHttpCompleted);
    EXPECT_EQ(std::stoi(ReadWholeFile(Path("count"))), before + 1);
    EXPECT_NE(access(Path("a").c_str(), F_OK), 0);
  }
  EXPECT_TRUE(cancelledWhileWaiting);
}

TEST_F(GetPostHttpTest, ACancelledAnswerWithoutLengthNeverReplacesTheOldFile) {
  HeaderHandler hook;
  std::string out = Path("old");
  test_support::WriteWholeFile(out, cOldContent);
  cancelAfterChunks = 3;  // a line every 20 ms, and no length to end them
  EXPECT_EQ(Get(server.URL("/lines"), out, hook), cHttpCancelled);
  EXPECT_GE(chunksSeen, 3);
  EXPECT_EQ(ReadWholeFile(out), cOldContent);
  EXPECT_EQ(Entries(root), std::vector<std::string>{"old"});
}

}  // namespace
