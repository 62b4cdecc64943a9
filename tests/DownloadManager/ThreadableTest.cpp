// Threadable objects on their own threads: who deletes the object, what a throwing Main
// leaves, one thread per object, and the signal mask the kernel reports for the thread.
#include "DownloadManager/Threadable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Long enough for any loaded machine; a state not reached by then is a failure.
constexpr auto cStateWait = std::chrono::seconds(60);

bool WaitFor(const std::function<bool()>& state) {
  const auto deadline = std::chrono::steady_clock::now() + cStateWait;
  while (!state()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A job whose Main waits for the test's gate, then does what the test set, and which
// tells the test when it is deleted.
class Job : public Threadable {
public:
  explicit Job(
      std::atomic<bool>& deleted, std::function<void()> work = [] {})
      : deleted(deleted), work(std::move(work)) {}
  ~Job() override { deleted = true; }

  void Main() override {
    ++mainCalls;
    entered = true;
    while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    work();
  }

  std::atomic<bool>& deleted;
  std::function<void()> work;
  std::atomic<bool> gate{true};
  std::atomic<bool> entered{false};
  std::atomic<int> mainCalls{0};
};

struct ThrownInt {};

// The count of handles on the object, read without changing it.
uint32_t HeldBy(Threadable& object) {
  const uint32_t withOneMore = object.AddReference();
  object.RemoveReference();
  return withOneMore - 1;
}

TEST(Threadable, MainThatThrowsStillFinishesAndIsDeletedWhenTheHandleGoes) {
  struct Case {
    const char* name;
    std::function<void()> work;
    bool unhandled;
  } cases[] = {
      {"returns", [] {}, false},
      {"std::runtime_error", [] { throw std::runtime_error("job"); }, true},
      {"int", [] { throw 7; }, true},
      {"class without a base", [] { throw ThrownInt(); }, true},
  };
  for (const Case& c : cases) {
    std::atomic<bool> deleted{false};
    Job* job = new Job(deleted, c.work);
    auto manager = std::make_unique<ThreadableRef>(job);
    manager->Run();
    ASSERT_TRUE(WaitFor([&] { return manager->GetFinished(); })) << c.name;
    EXPECT_EQ(job->GetUnhandledException(), c.unhandled) << c.name;
    // The thread lets go of its handle after setting the flag; until then and after it
    // the manager's handle keeps the object.
    EXPECT_FALSE(deleted) << c.name;
    ASSERT_TRUE(WaitFor([&] { return HeldBy(*job) == 1; })) << c.name;
    EXPECT_FALSE(deleted) << c.name;
    manager.reset();
    EXPECT_TRUE(deleted) << c.name;
  }
}

TEST(Threadable, HandleDroppedWhileTheThreadRunsKeepsTheObjectUntilTheThreadEnds) {
  std::atomic<bool> deleted{false};
  Job* job = new Job(deleted);
  job->gate = false;
  {
    ThreadableRef manager(job);
    manager.Run();
    ASSERT_TRUE(WaitFor([&] { return job->entered.load(); }));
  }
  EXPECT_FALSE(deleted);
  job->gate = true;
  EXPECT_TRUE(WaitFor([&] { return deleted.load(); }));
}

TEST(Threadable, RunTwiceStartsOneThread) {
  std::atomic<bool> deleted{false};
  Job* job = new Job(deleted);
  job->gate = false;
  ThreadableRef manager(job);
  manager.Run();
  manager.Run();
  ASSERT_TRUE(WaitFor([&] { return job->entered.load(); }));
  manager.Run();
  job->gate = true;
  ASSERT_TRUE(WaitFor([&] { return manager.GetFinished(); }));
  manager.Run();
  // Had a second thread started, it would have entered Main by the time its handle went.
  ASSERT_TRUE(WaitFor([&] { return HeldBy(*job) == 1; }));
  EXPECT_EQ(job->mainCalls, 1);
}

TEST(Threadable, CountsReferencesAndNeverBelowZero) {
  struct Step {
    bool add;
    uint32_t expected;
  };
  const std::vector<Step> steps = {{false, 0}, {true, 1}, {true, 2}, {false, 1}, {false, 0}, {false, 0}, {true, 1}};
  std::atomic<bool> deleted{false};
  Job job(deleted);
  for (size_t i = 0; i < steps.size(); ++i) {
    const uint32_t got = steps[i].add ? job.AddReference() : job.RemoveReference();
    EXPECT_EQ(got, steps[i].expected) << "step " << i;
  }
  job.RemoveReference();
}

TEST(Threadable, NullHandleDoesNothingAndReportsFinished) {
  ThreadableRef none(nullptr);
  none.Run();
  none.Main();
  none.ThreadFinished();
  none.UnhandledException();
  EXPECT_TRUE(none.GetFinished());
  EXPECT_EQ(none.GetThreadable(), nullptr);
  ThreadableRef copy(none);
  EXPECT_TRUE(copy.GetFinished());
}

TEST(Threadable, CopiedHandlesShareOneObject) {
  std::atomic<bool> deleted{false};
  Job* job = new Job(deleted);
  auto first = std::make_unique<ThreadableRef>(job);
  auto second = std::make_unique<ThreadableRef>(*first);
  EXPECT_EQ(second->GetThreadable(), job);
  first.reset();
  EXPECT_FALSE(deleted);
  second->ThreadFinished();
  EXPECT_TRUE(job->GetFinished());
  second.reset();
  EXPECT_TRUE(deleted);
}

// The blocked-signal mask of the calling thread as the kernel reports it.
uint64_t KernelBlockedSignals() {
  const long task = syscall(SYS_gettid);
  std::ifstream status("/proc/self/task/" + std::to_string(task) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  ADD_FAILURE() << "no SigBlk line for task " << task;
  return 0;
}

bool Blocked(uint64_t mask, int signal) { return (mask >> (signal - 1)) & 1; }

TEST(Threadable, JobThreadBlocksAsynchronousSignals) {
  // Whatever the test's own thread blocks, the job thread's mask must be its own doing.
  sigset_t none, previous;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, &previous);

  std::atomic<bool> deleted{false};
  std::atomic<uint64_t> mask{0};
  Job* job = new Job(deleted, [&] { mask = KernelBlockedSignals(); });
  {
    ThreadableRef manager(job);
    manager.Run();
    ASSERT_TRUE(WaitFor([&] { return manager.GetFinished(); }));
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_TRUE(WaitFor([&] { return deleted.load(); }));

  for (int signal : {SIGTERM, SIGINT, SIGALRM, SIGCHLD, SIGPIPE, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGIO, SIGRTMIN})
    EXPECT_TRUE(Blocked(mask, signal)) << "signal " << signal << " mask " << std::hex << mask;
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
    EXPECT_FALSE(Blocked(mask, signal)) << "signal " << signal << " mask " << std::hex << mask;
}

TEST(Threadable, ManyJobsEndingWhileTheirHandlesGoLeaveNothingBehind) {
  constexpr int cJobs = 64;
  std::vector<std::atomic<bool>> deleted(cJobs);
  std::vector<Job*> jobs;
  std::vector<std::unique_ptr<ThreadableRef>> handles;
  for (int i = 0; i < cJobs; ++i) {
    deleted[i] = false;
    jobs.push_back(new Job(deleted[i]));
    handles.push_back(std::make_unique<ThreadableRef>(jobs.back()));
    handles.back()->Run();
  }
  // Half go at once, racing their threads' ends; the rest once finished.
  for (int i = 0; i < cJobs; i += 2) handles[i].reset();
  for (int i = 1; i < cJobs; i += 2) {
    ASSERT_TRUE(WaitFor([&] { return handles[i]->GetFinished(); }));
    handles[i].reset();
  }
  for (int i = 0; i < cJobs; ++i) EXPECT_TRUE(WaitFor([&] { return deleted[i].load(); })) << i;
}

}  // namespace
