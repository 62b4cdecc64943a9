/*
 * Runs real download jobs against a local HTTP server and checks the manager's status answers and
 * the folders it leaves. Submit starts a job on a thread of its own in one of two slots, thin or
 * normal; DoWork collects a finished job and frees its slot; from then on Status answers from the
 * files in storage/group/id. Several tests write those files themselves instead of running a job.
 * The retry interval and thin pipe threshold are static, so the fixture sets them for each test.
 * It also waits for job threads to end, which it detects by counting the threads of the process.
 */
#include "DownloadManager/DownloadManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "DownloadManager/JobThread.h"
#include "tests/DownloadManager/DownloadTestFiles.h"
#include "tests/Platform/Universe/HTTP/HttpTestServer.h"

namespace {

using download_test::Exists;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;
namespace fs = std::filesystem;
constexpr unsigned long cHourMinutes = 60;

// The threads of this process; job threads are the only ones the tests start.
size_t ThreadCount() {
  size_t count = 0;
  // Linux keeps one directory per thread of the process here, so the count also includes threads
  // the manager no longer knows about.
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) count += entry.is_directory() ? 1 : 0;
  return count;
}

// The threads before any job ran. ThreadSanitizer starts a thread of its own at the
// first thread a program makes, so one is made and joined first.
size_t ThreadsWithoutJobs() {
  // Computed once, on the first call, and kept for the whole program. That call must come before
  // any job starts: a job thread counted here would raise the baseline, and WaitForJobThreadsToEnd
  // would return while a job still runs.
  static const size_t count = [] {
    try {
      std::thread([] {}).join();
    } catch (const std::system_error&) {
      // The child that may have no second thread.
    }
    return ThreadCount();
  }();
  return count;
}

// Waits, without an upper bound of its own, until no job thread is left.
void WaitForJobThreadsToEnd() {
  while (ThreadCount() > ThreadsWithoutJobs()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Each pair is a URL and a size text such as "size:10". An empty size text gives a record without
// a size, which sends the job to the normal slot; the hash is left empty throughout.
DownloadList List(const std::vector<std::pair<std::string, std::string>>& files) {
  DownloadList list;
  for (const auto& file : files) list.Add(ConstData(file.first.c_str()), ConstData(file.second.c_str()), ConstData(""));
  return list;
}

class DownloadManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Fixes the thread baseline before this test can start a job.
    ThreadsWithoutJobs();
    DownloadManager::SetThinPipeThreshHold(cDefaultThinPipeThresholdBytes);
    JobThread::SetRetryIntervalMinutes(JobThread::cDefaultRetryIntervalMinutes);
    manager.SetStoragePath(FileLocation(root.Storage().c_str()));
  }
  void TearDown() override {
    // Reset lets go of running jobs without waiting for their threads, so the wait has to follow.
    // Otherwise a thread could still be writing while the members below are destroyed, or be
    // counted in the next test.
    manager.Reset();
    WaitForJobThreadsToEnd();
    JobThread::SetRetryIntervalMinutes(JobThread::cDefaultRetryIntervalMinutes);
  }
  DownloadManager::Status Status(unsigned long id, const char* group = "site") {
    // The retry wait is dropped here; tests that check it call DownloadStatus themselves.
    unsigned long wait = 0;
    return manager.DownloadStatus(id, Stringy(group), wait);
  }
  DownloadManager::Status Submit(unsigned long id, const DownloadList& list, const char* group = "site") {
    return manager.ProcessJobRequest(id, Stringy(group), list, DownloadConfiguration());
  }
  // A job that goes on until it is cancelled: the peer's answer outlasts any test.
  DownloadList Endless(const std::string& size) const { return List({{server.URL("/slow"), size}}); }
  // Collects jobs until the one of `id` is reported.
  void Collect(unsigned long id) {
    // DoWork sets got to the id of the job it collected, or to 0 when none was ready. Other jobs
    // collected on the way are dropped, and an id that was not submitted makes this loop forever.
    for (unsigned long got = 0; got != id;) {
      manager.DoWork(got, Stringy());
      if (got != id) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::string JobFolder(unsigned long id, const char* group = "site") const {
    return root.Storage() + "/" + group + "/" + std::to_string(id);
  }

  // Members are destroyed in reverse order: the manager goes first, while its server and storage
  // folder still exist.
  const download_test::DownloadRoot root;
  const http_test::HttpTestServer server;
  DownloadManager manager;
};

TEST_F(DownloadManagerTest, OneSmallSizedFileTakesTheThinPipe) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool thin;
  } cases[] = {
      {"499,999 bytes", {{"/slow", "size:499999"}}, true},
      {"500,000 bytes", {{"/slow", "size:500000"}}, false},
      {"no size", {{"/slow", ""}}, false},
      {"5,000,000,000 bytes", {{"/slow", "size:5000000000"}}, false},
      {"two files", {{"/slow", "size:10"}, {"/slow", "size:10"}}, false},
  };
  // Only used to ask which slot is free; neither list is submitted.
  const DownloadList thin = List({{"x", "size:1"}}), normal = List({{"x", ""}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& file : c.files) files.emplace_back(server.URL(file.first), file.second);
    ASSERT_EQ(Submit(11, List(files)), DownloadManager::JobInProgress);
    // The slot a job took shows through what is still accepted: a thin job blocks a further thin
    // request and leaves the normal slot open, and the other way round. The limit itself goes to
    // the normal slot, as do two files of 10 bytes each.
    EXPECT_EQ(manager.ReadyForJobRequest(thin), !c.thin);
    EXPECT_EQ(manager.ReadyForJobRequest(normal), c.thin);
    EXPECT_TRUE(manager.ExistsActiveJob());
    manager.Cancel(11, Stringy("site"));
    // A cancelled job keeps its slot until DoWork reports it, so it is collected before the next
    // case submits id 11 again.
    Collect(11);
    EXPECT_FALSE(manager.ExistsActiveJob());
  }
}

TEST_F(DownloadManagerTest, BusyWhenTheNeededSlotOrBothAreTaken) {
  ASSERT_EQ(Submit(1, Endless("size:100")), DownloadManager::JobInProgress);
  // Job 2 is small as well and needs the thin slot, which job 1 holds; the free normal slot is not
  // used in its place.
  EXPECT_EQ(Submit(2, Endless("size:200")), DownloadManager::Busy);
  // An unknown job gets NoJob, the cue to submit, as long as one slot is free; once job 4 takes
  // the other one, the same question is answered Busy.
  EXPECT_EQ(Status(3), DownloadManager::NoJob);
  ASSERT_EQ(Submit(4, Endless("")), DownloadManager::JobInProgress);
  EXPECT_EQ(Status(1), DownloadManager::JobInProgress);
  EXPECT_EQ(Status(4), DownloadManager::JobInProgress);
  EXPECT_EQ(Status(3), DownloadManager::Busy);
  // Id 0 is refused as failed even while both slots are taken.
  EXPECT_EQ(Status(0), DownloadManager::JobFailed);
}

TEST_F(DownloadManagerTest, NoStorageFolderIsAConfigurationError) {
  DownloadManager fresh;
  unsigned long wait = 0;
  // Id 0 would give JobFailed on a manager with a storage folder, so the missing folder is checked
  // first.
  EXPECT_EQ(fresh.DownloadStatus(0, Stringy("site"), wait), DownloadManager::ConfigurationError);
  EXPECT_EQ(fresh.ProcessJobRequest(5, Stringy("site"), Endless(""), DownloadConfiguration()),
            DownloadManager::ConfigurationError);
  EXPECT_FALSE(fresh.ExistsActiveJob());
}

// What a job folder's result files answer.
TEST_F(DownloadManagerTest, AnswersFromTheResultFiles) {
  // A "0" file of exactly one byte means success and wins over "failed". With any other length it
  // is passed over, and "failed" decides by being there, even when empty. With neither file the
  // job counts as not yet run.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    DownloadManager::Status expected;
  } cases[] = {
      {"one-byte success", {{"0", "A"}}, DownloadManager::JobReady},
      {"empty success", {{"0", ""}}, DownloadManager::NoJob},
      {"two-byte success", {{"0", "AA"}}, DownloadManager::NoJob},
      {"two-byte success and failed", {{"0", "AA"}, {"failed", ""}}, DownloadManager::JobFailed},
      {"success and failed", {{"0", "A"}, {"failed", "x"}}, DownloadManager::JobReady},
      {"failed", {{"failed", "HttpRestartableHashMismatch"}}, DownloadManager::JobFailed},
      {"nothing", {}, DownloadManager::NoJob},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the files of the case before; the folder is made again, so "nothing" means an empty
    // folder and not a missing one.
    fs::remove_all(JobFolder(8));
    fs::create_directories(JobFolder(8));
    for (const auto& file : c.files) ASSERT_TRUE(WriteWholeFile(JobFolder(8) + "/" + file.first, file.second));
    EXPECT_EQ(Status(8), c.expected);
  }
}

// Retry files written by Python's struct and clock.
TEST_F(DownloadManagerTest, HoldsAFailedJobBackForItsRetryWait) {
  // The wait is the interval doubled for each failure after the first, at most 480 minutes:
  // interval 100 with three failures gives 100 * 2 * 2 = 400, and with four 800, cut to 480. The
  // full wait is reported, not what is left of it: 2 minutes into a wait of 4 still gives 4. A
  // failure time in the future does not hold the job back.
  struct Case {
    const char* name;
    uint32_t interval, failures;
    int minutesAgo;
    DownloadManager::Status expected;
    unsigned long wait;
  } cases[] = {
      {"three failures, 2 minutes ago", 1, 3, 2, DownloadManager::JobWaitingForRetry, 4},
      {"three failures, 6 minutes ago", 1, 3, 6, DownloadManager::NoJob, 0},
      {"three failures, clock 5 minutes back", 1, 3, -5, DownloadManager::NoJob, 0},
      {"interval 100, one failure", 100, 1, 0, DownloadManager::JobWaitingForRetry, 100},
      {"interval 100, two failures", 100, 2, 0, DownloadManager::JobWaitingForRetry, 200},
      {"interval 100, three failures", 100, 3, 0, DownloadManager::JobWaitingForRetry, 400},
      {"interval 100, four failures", 100, 4, 0, DownloadManager::JobWaitingForRetry, 480},
  };
  fs::create_directories(JobFolder(9));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The interval comes from the static setting; the retry file is given just the failures and
    // the time.
    JobThread::SetRetryIntervalMinutes(c.interval);
    download_test::WriteRetryFile(JobFolder(9), c.failures, c.minutesAgo);
    unsigned long wait = 0;
    EXPECT_EQ(manager.DownloadStatus(9, Stringy("site"), wait), c.expected);
    EXPECT_EQ(wait, c.wait);
  }
  // The interval is still 100 from the last case, so a readable retry file would hold the job
  // back; one of eleven zero bytes is ignored.
  ASSERT_TRUE(WriteWholeFile(JobFolder(9) + "/retry", std::string(11, '\0')));
  EXPECT_EQ(Status(9), DownloadManager::NoJob);
}

TEST_F(DownloadManagerTest, RunsAJobToTheSuccessFileAndCollectsThinFirst) {
  ASSERT_EQ(Submit(21, List({{server.URL("/bytes/10"), "size:10"}})), DownloadManager::JobInProgress);
  ASSERT_EQ(Submit(22, List({{server.URL("/bytes/20"), ""}})), DownloadManager::JobInProgress);
  WaitForJobThreadsToEnd();
  // The thread has ended and its result is on disk, but the job counts as in progress until DoWork
  // collects it.
  EXPECT_EQ(Status(21), DownloadManager::JobInProgress);
  unsigned long id = 0;
  // Both jobs are done by now, so the order shows the manager's preference for the thin slot and
  // not which download was faster. Each call collects one job.
  manager.DoWork(id, Stringy());
  EXPECT_EQ(id, 21u);
  manager.DoWork(id, Stringy());
  EXPECT_EQ(id, 22u);
  // With nothing left to collect, the 22 from the call before is overwritten by 0.
  manager.DoWork(id, Stringy());
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(Status(21), DownloadManager::JobReady);
  EXPECT_EQ(Status(22), DownloadManager::JobReady);
}

TEST_F(DownloadManagerTest, MovesFilesUnderTheirUrlsLastNameReplacingOldOnes) {
  const std::string destination = root.Data() + "/site/__Download";
  fs::create_directories(destination);
  ASSERT_TRUE(WriteWholeFile(destination + "/patch.tar", "old"));
  fs::create_directories(JobFolder(31));
  ASSERT_TRUE(WriteWholeFile(JobFolder(31) + "/1", "new tar"));
  ASSERT_TRUE(WriteWholeFile(JobFolder(31) + "/2", "notes"));
  ASSERT_TRUE(WriteWholeFile(JobFolder(31) + "/0", "A"));
  const DownloadList list = List({{"http://h/a/patch.tar", ""}, {"http://h/b\\notes.txt", ""}});
  EXPECT_TRUE(manager.MoveFiles(31, Stringy("site"), FileLocation(destination.c_str()), list));
  EXPECT_EQ(ReadWholeFile(destination + "/patch.tar"), "new tar");
  EXPECT_EQ(ReadWholeFile(destination + "/notes.txt"), "notes");
  // The move removes the job folder together with its "0", which is why the status goes back to
  // NoJob and not to JobReady.
  EXPECT_FALSE(Exists(JobFolder(31)));
  EXPECT_EQ(Status(31), DownloadManager::NoJob);
}

// Python's os.walk lists what lies below the data folder afterwards.
TEST_F(DownloadManagerTest, NameThatIsNoPlainFileNameFailsTheMove) {
  const std::string destination = root.Data() + "/site/__Download";
  fs::create_directories(root.Data() + "/site");
  // The last parts are "..", empty, "." and, after the backslash, empty again. Used as a file
  // name, each would point at a folder and not at a file in it.
  for (const char* url : {"http://h/..", "http://h/", "http://h/.", "http://h/a\\"}) {
    SCOPED_TRACE(url);
    // Made anew for each URL, because a refused move deletes the job folder too.
    fs::create_directories(JobFolder(32));
    ASSERT_TRUE(WriteWholeFile(JobFolder(32) + "/1", "payload"));
    EXPECT_FALSE(manager.MoveFiles(32, Stringy("site"), FileLocation(destination.c_str()), List({{url, ""}})));
    EXPECT_FALSE(Exists(JobFolder(32)));
    // Lists files at any depth but no folders, so an empty destination folder left behind would
    // still print [].
    const std::string files = peer_process::RunPythonWithArguments(
        "import os,sys\nprint(sorted(os.path.join(d,f) for d,_,fs in os.walk(sys.argv[1]) for f in fs))\n",
        root.Data());
    EXPECT_EQ(files, "[]\n");
  }
}

TEST_F(DownloadManagerTest, CancelRemovesTheFolderOfARunningOrFinishedJob) {
  ASSERT_EQ(Submit(41, Endless("")), DownloadManager::JobInProgress);
  manager.Cancel(41, Stringy("site"));
  // Cancel only asks the running job to stop; the folder is looked at after the job has been
  // collected and its thread is gone.
  Collect(41);
  WaitForJobThreadsToEnd();
  EXPECT_FALSE(Exists(JobFolder(41)));
  // Finished, not yet collected: its "0" must not answer later.
  ASSERT_EQ(Submit(42, List({{server.URL("/bytes/10"), ""}})), DownloadManager::JobInProgress);
  WaitForJobThreadsToEnd();
  // Makes sure the job did succeed, so that the missing folder below is the work of Cancel.
  ASSERT_TRUE(Exists(JobFolder(42) + "/0"));
  manager.Cancel(42, Stringy("site"));
  Collect(42);
  EXPECT_FALSE(Exists(JobFolder(42)));
  EXPECT_EQ(Status(42), DownloadManager::NoJob);
  // No job: the folder goes as it is.
  fs::create_directories(JobFolder(43));
  ASSERT_TRUE(WriteWholeFile(JobFolder(43) + "/failed", "x"));
  manager.Cancel(43, Stringy("site"));
  EXPECT_FALSE(Exists(JobFolder(43)));
}

TEST_F(DownloadManagerTest, PauseMakesTheRunningJobRetry) {
  ASSERT_EQ(Submit(51, Endless("")), DownloadManager::JobInProgress);
  // Paused once the transfer runs, so the pause meets a stop check of the body.
  while (!Exists(JobFolder(51) + "/1_tmp")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  manager.Pause();
  // The paused job ends its thread and is collected like any other, leaving a retry file in its
  // folder instead of a result.
  Collect(51);
  EXPECT_EQ(download_test::RetryWords(JobFolder(51)).substr(0, 5), "16 1 ");
  // A wait of an hour, so that a minute starting since the pause does not end it.
  JobThread::SetRetryIntervalMinutes(cHourMinutes);
  EXPECT_EQ(Status(51), DownloadManager::JobWaitingForRetry);
}

// The two jobs wait for a header that comes a byte a second, so they are still running
// while the reset walks the folders; they end when their peer goes.
TEST_F(DownloadManagerTest, ResetKeepsOnlyTheRunningJobsFolders) {
  // Leftovers of several kinds: job folders with and without files, a nested folder, loose files
  // at two levels, and siteB, which exists before job 6 starts in it.
  for (const char* folder : {"siteA/9", "siteA/9/deep", "siteC/3", "siteB"})
    fs::create_directories(root.Storage() + "/" + folder);
  for (const char* file : {"loose.txt", "siteA/x.txt", "siteA/9/1_tmp", "siteC/3/0"})
    ASSERT_TRUE(WriteWholeFile(root.Storage() + "/" + file, "x"));
  {
    // A server of its own, so that the end of this block can stop it and thereby end both jobs;
    // the fixture's server lives until the test is over.
    const http_test::HttpTestServer slowHeaders;
    const DownloadList waiting = List({{slowHeaders.URL("/trickle/header"), ""}});
    // Without a size this job takes the normal slot, and job 6 with its 10 bytes the thin one, so
    // both slots are in use when Reset runs.
    ASSERT_EQ(Submit(5, waiting, "siteA"), DownloadManager::JobInProgress);
    ASSERT_EQ(Submit(6, List({{slowHeaders.URL("/trickle/header"), "size:10"}}), "siteB"),
              DownloadManager::JobInProgress);
    // Both jobs are connected once the peer counts two other connections.
    for (std::string count; count != "2";) {
      count = peer_process::RunPythonWithArguments(
          "import sys,urllib.request\nprint(urllib.request.urlopen(sys.argv[1]).read().decode(),end='')\n",
          slowHeaders.URL("/connections"));
      if (count != "2") std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    manager.Reset();
    // Reset empties the slots at once although both threads are still waiting for their headers.
    EXPECT_FALSE(manager.ExistsActiveJob());
    const std::string left = peer_process::RunPythonWithArguments(
        "import os,sys\nr=sys.argv[1]\nprint(sorted(os.path.relpath(os.path.join(d,n),r) for d,ds,fs in os.walk(r) "
        "for n in ds+fs))\n",
        root.Storage());
    // siteA/9 goes while its neighbour siteA/5 stays, and siteC goes altogether because no job
    // runs in it. The two kept folders are empty, as no body has arrived yet.
    EXPECT_EQ(left, "['siteA', 'siteA/5', 'siteB', 'siteB/6']\n");
  }
  // The peer is gone now, so both jobs fail and their threads end.
  WaitForJobThreadsToEnd();
}

// Run in a child that may have a single process: its job thread cannot start.
TEST_F(DownloadManagerTest, JobWhoseThreadCannotStartFails) {
  // The test runs twice: the parent starts its own program again with this variable set, and the
  // child, finding it, takes the branch below and returns. The variable also keeps the child from
  // starting another one.
  const char* childFolder = std::getenv("VYR_DOWNLOAD_NO_THREAD_FOLDER");
  if (childFolder != nullptr) {
    DownloadManager alone;
    // Uses the folder passed by the parent and not the child's own root, so the parent can read
    // the result after the child has exited.
    alone.SetStoragePath(FileLocation(childFolder));
    unsigned long wait = 0;
    // The request is answered as in progress even though no thread could be made; the failure
    // comes out once DoWork has collected the job.
    ASSERT_EQ(alone.ProcessJobRequest(61, Stringy(), Endless(""), DownloadConfiguration()),
              DownloadManager::JobInProgress);
    unsigned long id = 0;
    alone.DoWork(id, Stringy());
    EXPECT_EQ(id, 61u);
    EXPECT_EQ(alone.DownloadStatus(61, Stringy(), wait), DownloadManager::JobFailed);
    return;
  }
  // Changing the user needs root, and root itself is not held to the process limit, so the child
  // has to run as another user.
  if (geteuid() != 0 || !Exists("/usr/bin/setpriv") || !Exists("/usr/bin/prlimit"))
    GTEST_SKIP() << "needs root, setpriv and prlimit";
  const std::string storage = root.Data() + "/nothread";
  fs::create_directories(storage);
  fs::permissions(root.Data(), fs::perms::all);
  fs::permissions(storage, fs::perms::all);
  // User 65534 needs search permission on every folder above the storage folder, so it is added on
  // each one up to the root.
  for (fs::path up = root.Data(); up != up.root_path(); up = up.parent_path())
    fs::permissions(up, fs::perms::others_exec, fs::perm_options::add);
  // Resolved here, since inside the command line /proc/self/exe would name whichever program reads
  // it.
  const std::string self = fs::read_symlink("/proc/self/exe");
  // A build in a private folder (a clone in mktemp's 0700 folder) cannot be run by nobody.
  if (peer_process::RunCaptureWithStatus("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups test -x " + self)
          .status != 0)
    GTEST_SKIP() << "the test program lies where user 65534 cannot run it";
  // setpriv drops to the other user first, then prlimit sets the limit of one process and starts
  // the test program. The ASAN_OPTIONS expansion puts existing options and a colon in front when
  // there are any. Error output is merged in so that a failing child's messages appear below.
  const peer_process::CapturedRun run = peer_process::RunCaptureWithStatus(
      "VYR_DOWNLOAD_NO_THREAD_FOLDER=" + storage +
      // The leak check at exit needs a thread of its own, which the child may not have.
      " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " +
      "/usr/bin/prlimit --nproc=1 " + self + " --gtest_filter=DownloadManagerTest.JobWhoseThreadCannotStartFails 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  // The group was empty, so the job folder lies directly under the storage folder, with no group
  // level between.
  EXPECT_EQ(ReadWholeFile(storage + "/61/failed"), "Unable to start download thread.");
}

}  // namespace
