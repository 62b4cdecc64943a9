#include "Platform/Universe/Basics/MilliSecondSleep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/time.h>

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMilliseconds(Clock::time_point since)
{
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

volatile sig_atomic_t alarms = 0;
void CountAlarm(int) { alarms = alarms + 1; }

} // namespace

TEST(MilliSecondSleep, SleepsWholeSecondsThenTheRest)
{
  auto start = Clock::now();
  MilliSecondSleep(2500);
  long elapsed = ElapsedMilliseconds(start);
  EXPECT_GE(elapsed, 2500);
}

TEST(MilliSecondSleep, SignalsDoNotCutItShort)
{
  struct sigaction action {}, previous{};
  action.sa_handler = CountAlarm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0; // no SA_RESTART: the waits see EINTR
  sigaction(SIGALRM, &action, &previous);
  itimerval every{{0, 150000}, {0, 150000}}, off{};
  setitimer(ITIMER_REAL, &every, nullptr);

  alarms = 0;
  auto start = Clock::now();
  MilliSecondSleep(1700);
  long elapsed = ElapsedMilliseconds(start);

  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GT(alarms, 3);
  EXPECT_GE(elapsed, 1700);
}
