/*
 * Checks that the sleep lasts at least as long as asked, does not run far over, and goes on after
 * signals interrupt it.
 */
#include "Platform/Universe/Basics/MilliSecondSleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <sys/time.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMilliseconds(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A signal handler may portably write only such a type or a lock-free atomic.
volatile sig_atomic_t alarms = 0;
void CountAlarm(int) { alarms = alarms + 1; }

}  // namespace

// Too long a sleep shows against a slightly longer sleep on another thread, begun just
// before it: a loaded machine delays both alike.
TEST(MilliSecondSleep, SleepsWholeSecondsThenTheRest) {
  std::atomic<bool> referenceEnded{false};
  std::thread reference([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2900));
    referenceEnded = true;
  });
  auto start = Clock::now();
  MilliSecondSleep(2500);
  long elapsed = ElapsedMilliseconds(start);
  // The flag must be read before the join, which waits for the longer sleep to end and would make
  // it true in any case. The reference leaves 400 ms of slack.
  bool endedFirst = !referenceEnded;
  reference.join();
  EXPECT_GE(elapsed, 2500);
  EXPECT_TRUE(endedFirst) << "slept " << elapsed << " ms, past a 2900 ms sleep begun before it";
}

TEST(MilliSecondSleep, SignalsDoNotCutItShort) {
  struct sigaction action {
  }, previous{};
  action.sa_handler = CountAlarm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the waits see EINTR
  sigaction(SIGALRM, &action, &previous);
  // A signal every 150 ms gives about eleven during 1700 ms; the test asks for only four.
  itimerval every{{0, 150000}, {0, 150000}}, off{};
  setitimer(ITIMER_REAL, &every, nullptr);

  alarms = 0;
  auto start = Clock::now();
  MilliSecondSleep(1700);
  long elapsed = ElapsedMilliseconds(start);

  // The timer stops before the old handler returns, because the default action of SIGALRM ends the
  // process.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GT(alarms, 3);
  EXPECT_GE(elapsed, 1700);
}
