/*
 * Checks that the holder of an AccessLock can take it again, and that another thread gets in only
 * after as many unlocks as locks.
 */
#include "Platform/Universe/Foundation/AccessLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(AccessLock, HolderMayRelockAndOthersWaitUntilFullyUnlocked) {
  AccessLock lock;
  std::atomic<bool> otherEntered{false};
  std::thread other;
  {
    AccessLocker outer(lock);
    {
      AccessLocker inner(lock);  // a recursive lock does not deadlock its holder
      other = std::thread([&] {
        AccessLocker mine(lock);
        otherEntered = true;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_FALSE(otherEntered);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(otherEntered) << "one unlock of two must not release the lock";
  }
  // The join must come after the outer scope: inside it, the other thread would wait for the lock
  // and this one for that thread.
  other.join();
  EXPECT_TRUE(otherEntered);
}
