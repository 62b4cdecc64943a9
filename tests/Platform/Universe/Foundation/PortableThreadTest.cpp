#include "Platform/Universe/Foundation/PortableThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// Waits up to five seconds for a flag that another thread sets.
bool WaitFor(const std::atomic<bool>& flag) {
  for (int i = 0; i < 5000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag;
}

struct Probe {
  std::atomic<bool> ran{false};
  std::atomic<long> task{0};  // the thread's kernel task id
  std::atomic<bool> signalsBlocked{false};
  std::atomic<bool> gate{false};
};

void RecordSignals(void* opaque) {
  Probe* probe = static_cast<Probe*>(opaque);
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  bool all = true;
  for (int signal : {SIGTERM, SIGINT, SIGALRM, SIGCHLD, SIGPIPE}) all = all && sigismember(&mask, signal) == 1;
  probe->signalsBlocked = all;
  probe->ran = true;
}

void RecordTask(void* opaque) { static_cast<Probe*>(opaque)->task = syscall(SYS_gettid); }

// Whether the kernel task of this process is gone, waiting for it as long as a loaded
// machine may need.
bool TaskEnds(long task) {
  const std::string entry = "/proc/self/task/" + std::to_string(task);
  for (int i = 0; i < 30000 && access(entry.c_str(), F_OK) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return access(entry.c_str(), F_OK) != 0;
}

void Throw(void* opaque) {
  static_cast<Probe*>(opaque)->ran = true;
  throw 42;
}

void WaitForGate(void* opaque) {
  Probe* probe = static_cast<Probe*>(opaque);
  while (!probe->gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  probe->ran = true;
}

}  // namespace

TEST(PortableThread, NullFunctionStartsNothing) {
  EXPECT_FALSE(PortableThread::RunPortableThread(nullptr, nullptr));
  EXPECT_EQ(PortableThread::CreatePortableThread(nullptr, nullptr), nullptr);
}

TEST(PortableThread, RunsFunctionWithTheAgentsSignalsBlocked) {
  Probe probe;
  ASSERT_TRUE(PortableThread::RunPortableThread(RecordSignals, &probe));
  ASSERT_TRUE(WaitFor(probe.ran));
  EXPECT_TRUE(probe.signalsBlocked);

  // The starting thread's own mask is left as it was.
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGTERM), 0);
}

TEST(PortableThread, ThrowingFunctionStillReportsCompletion) {
  Probe probe;
  PortableThread* handle = PortableThread::CreatePortableThread(Throw, &probe);
  ASSERT_NE(handle, nullptr);
  for (int i = 0; i < 5000 && !handle->Completed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(handle->Completed());
  EXPECT_TRUE(probe.ran);
  handle->Abandon();
}

TEST(PortableThread, AbandonedThreadRunsItsFunctionToTheEnd) {
  Probe probe;
  PortableThread* handle = PortableThread::CreatePortableThread(WaitForGate, &probe);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(handle->Completed());
  handle->Abandon();
  probe.gate = true;
  EXPECT_TRUE(WaitFor(probe.ran));
}

TEST(PortableThread, ACompletedThreadEndsWithoutWaitingToBeAbandoned) {
  Probe probe;
  PortableThread* handle = PortableThread::CreatePortableThread(RecordTask, &probe);
  ASSERT_NE(handle, nullptr);
  for (int i = 0; i < 5000 && !handle->Completed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(handle->Completed());
  ASSERT_NE(probe.task, 0);
  // The handle stays the owner's to read until it lets go, though its thread is gone.
  EXPECT_TRUE(TaskEnds(probe.task));
  EXPECT_TRUE(handle->Completed());
  handle->Abandon();
}
