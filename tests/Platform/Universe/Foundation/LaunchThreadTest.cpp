/*
 * Starts threads whose function counts its call and then throws, and polls the count to show that
 * both ran and the process lived on; a null function throws in the caller instead.
 */
#include "Platform/Universe/Foundation/LaunchThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

void SetAndThrow(void* flag) {
  static_cast<std::atomic<int>*>(flag)->fetch_add(1);
  throw 1;
}

}  // namespace

TEST(LaunchThread, RunsTheFunctionAndDropsWhatItThrows) {
  std::atomic<int> calls{0};
  LaunchThread(SetAndThrow, &calls);
  LaunchThread(SetAndThrow, &calls);
  for (int i = 0; i < 5000 && calls < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(calls, 2);
}

TEST(LaunchThread, NullFunctionThrowsThreadPoolError) { EXPECT_THROW(LaunchThread(nullptr, nullptr), ThreadPoolError); }
