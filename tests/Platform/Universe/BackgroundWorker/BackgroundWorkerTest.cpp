/*
 * Runs real worker threads and checks their timing and their answers to Pause, Resume, Shutdown
 * and WaitForEnd. RecordingWorker notes the time of each DoWork call on the worker's thread, and
 * the tests read those times under its lock. Requests take a limit in seconds and return whether
 * the worker acknowledged in time. A worker must have ended before it is destroyed, so the tests
 * finish with a successful Shutdown or WaitForEnd.
 */
#include "Platform/Universe/BackgroundWorker/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long MillisecondsBetween(Clock::time_point a, Clock::time_point b) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
}

// A worker that records when DoWork runs and answers with a chosen pause; it may
// throw on a chosen call.
class RecordingWorker : public BackgroundWorker {
public:
  // InterruptFirst throws the exception the worker's loop survives, UnexpectedFirst an int that
  // ends the thread. Both act on the first call alone.
  enum class Throw { Nothing, InterruptFirst, UnexpectedFirst };

  RecordingWorker(bool startPaused, uint32_t pause, Throw throwing = Throw::Nothing)
      : BackgroundWorker(startPaused), pause(pause), throwing(throwing) {}

  uint32_t DoWork() override {
    sigset_t mask;
    // With a null new set the call changes nothing and just reads the calling thread's mask, so it
    // must run here, on the worker's own thread.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    signalsBlocked = sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGPIPE) == 1;
    {
      std::lock_guard<std::mutex> hold(lock);
      // The call is recorded before a possible throw, so WaitForCalls also sees a call that fails.
      calls.push_back(Clock::now());
    }
    // Reading the size without the lock is fine here because no other thread changes the vector.
    if (calls.size() == 1 && throwing == Throw::InterruptFirst) throw InterruptWorkException();
    if (calls.size() == 1 && throwing == Throw::UnexpectedFirst) throw 7;
    return pause;
  }

  size_t CallCount() {
    std::lock_guard<std::mutex> hold(lock);
    return calls.size();
  }
  std::vector<Clock::time_point> Calls() {
    std::lock_guard<std::mutex> hold(lock);
    return calls;
  }

  std::atomic<bool> signalsBlocked{false};

private:
  std::mutex lock;
  std::vector<Clock::time_point> calls;
  uint32_t pause;
  Throw throwing;
};

// Polls for at most 500 times 10 ms, about five seconds, and then returns without failing. Callers
// check the count themselves where it matters.
void WaitForCalls(RecordingWorker& worker, size_t count) {
  for (int i = 0; i < 500 && worker.CallCount() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

// Pauses are rounded up to whole ticks of 100 ms: 250 becomes 300, and 0 still waits one tick.
TEST(BackgroundWorker, DoWorkResultSetsThePauseInWholeTicks) {
  struct Case {
    uint32_t pause;
    long expectedMs;
  } cases[] = {{250, 300}, {0, 100}};
  for (const Case& c : cases) {
    RecordingWorker worker(false, c.pause);
    worker.Launch();
    WaitForCalls(worker, 3);
    ASSERT_TRUE(worker.Shutdown(5));
    auto calls = worker.Calls();
    ASSERT_GE(calls.size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
      long gap = MillisecondsBetween(calls[i - 1], calls[i]);
      // The 20 ms allow for timer jitter. There is no upper limit, since a busy machine can
      // stretch a gap.
      EXPECT_GE(gap, c.expectedMs - 20) << "pause " << c.pause;
    }
    EXPECT_TRUE(worker.signalsBlocked);
  }
}

TEST(BackgroundWorker, PauseResumeAndShutdownAreAcknowledged) {
  RecordingWorker worker(false, 0);
  worker.Launch();
  WaitForCalls(worker, 1);

  ASSERT_TRUE(worker.Pause(5));
  EXPECT_TRUE(worker.Paused());
  // Taken after the acknowledgement, so no call may follow it. The 400 ms below span several ticks
  // in which a worker that had not stopped would show itself.
  size_t whilePaused = worker.CallCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(worker.CallCount(), whilePaused);

  ASSERT_TRUE(worker.Resume(5));
  EXPECT_FALSE(worker.Paused());
  WaitForCalls(worker, whilePaused + 2);
  EXPECT_GT(worker.CallCount(), whilePaused);

  // A second pause waits for its own acknowledgement, not the first one's.
  ASSERT_TRUE(worker.Pause(5));
  EXPECT_TRUE(worker.Paused());
  ASSERT_TRUE(worker.Shutdown(5));
}

TEST(BackgroundWorker, StartsPausedUntilResumed) {
  RecordingWorker worker(true, 0);
  // Its owner configures a worker made paused before the thread has run.
  EXPECT_TRUE(worker.Paused());
  worker.Launch();
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_TRUE(worker.Paused());
  EXPECT_EQ(worker.CallCount(), 0u);
  ASSERT_TRUE(worker.Resume(5));
  WaitForCalls(worker, 1);
  EXPECT_GT(worker.CallCount(), 0u);
  ASSERT_TRUE(worker.Shutdown(5));
}

// The throw comes before DoWork returns its pause of 5000, so the next call follows after one
// tick. That second call does return 5000, which keeps a third from upsetting the exact count.
TEST(BackgroundWorker, InterruptedWorkGoesOnPollingNextTick) {
  RecordingWorker worker(false, 5000, RecordingWorker::Throw::InterruptFirst);
  worker.Launch();
  WaitForCalls(worker, 2);
  ASSERT_EQ(worker.CallCount(), 2u);
  auto calls = worker.Calls();
  EXPECT_GE(MillisecondsBetween(calls[0], calls[1]), long{BackgroundWorker::cTickMilliseconds} - 20);
  ASSERT_TRUE(worker.Shutdown(5));
}

TEST(BackgroundWorker, UnexpectedExceptionEndsTheThreadWithoutAcknowledgingShutdown) {
  auto worker = std::make_unique<RecordingWorker>(false, 0, RecordingWorker::Throw::UnexpectedFirst);
  worker->Launch();
  WaitForCalls(*worker, 1);
  auto start = Clock::now();
  EXPECT_FALSE(worker->Shutdown(2));
  // With the thread gone nobody can acknowledge, so Shutdown must use up its full two seconds
  // before giving up.
  EXPECT_GE(MillisecondsBetween(start, Clock::now()), 2000);
  EXPECT_EQ(worker->CallCount(), 1u);
  // The owner frees the worker only once the thread has marked its end.
  ASSERT_TRUE(worker->WaitForEnd(5));
  worker.reset();
}

// WaitForEnd just waits and does not ask the thread to stop, so on a running worker it times out
// after its second, or at once when given 0.
TEST(BackgroundWorker, ARunningThreadEndsOnlyAfterShutdown) {
  auto worker = std::make_unique<RecordingWorker>(false, 0);
  worker->Launch();
  WaitForCalls(*worker, 1);
  auto start = Clock::now();
  EXPECT_FALSE(worker->WaitForEnd(1));
  EXPECT_GE(MillisecondsBetween(start, Clock::now()), 1000);
  EXPECT_FALSE(worker->WaitForEnd(0));
  ASSERT_TRUE(worker->Shutdown(5));
  EXPECT_TRUE(worker->WaitForEnd(0));  // a successful Shutdown has seen the end already
  worker.reset();
}

TEST(BackgroundWorker, ZeroSecondRequestReturnsAtOnce) {
  RecordingWorker worker(false, 0);
  worker.Launch();
  // Unanswered: waiting even one second would have let the worker acknowledge.
  EXPECT_FALSE(worker.Pause(0));
  // The pause request still pending from above does not keep the worker from acknowledging the
  // shutdown.
  ASSERT_TRUE(worker.Shutdown(5));
}
