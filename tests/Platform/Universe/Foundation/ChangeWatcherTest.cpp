#include "Platform/Universe/Foundation/ChangeWatcher.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

TEST(ChangeWatcher, AlwaysReportsAChangeAndKeepsItsFlags) {
  ChangeWatcher watcher;
  watcher.StartWatching();
  EXPECT_TRUE(watcher.SystemChanged());
  EXPECT_TRUE(watcher.SystemChanged());
  EXPECT_FALSE(watcher.IsNonFileSystemChange());
  watcher.ForceChange();
  EXPECT_TRUE(watcher.IsNonFileSystemChange());
  EXPECT_TRUE(watcher.IsNonFileSystemChange());

  ChangeWatcher other;
  other.TimeChanged();
  EXPECT_TRUE(other.IsNonFileSystemChange());
}

// The process-wide watcher starts with no flag set, and a flag set through it is seen
// by every later caller, on any thread. Checked in a child process, so that the flags it
// sets, which nothing clears, stay out of this one.
TEST(ChangeWatcher, TheProcessWideWatcherStartsClearAndKeepsWhatIsSetOnIt) {
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (ChangeWatcher::The().IsNonFileSystemChange()) _exit(1);
    std::thread setter([] { ChangeWatcher::The().TimeChanged(); });
    setter.join();
    bool seenHere = ChangeWatcher::The().IsNonFileSystemChange();
    bool seenThere = false;
    std::thread reader([&] { seenThere = ChangeWatcher::The().IsNonFileSystemChange(); });
    reader.join();
    _exit(!seenHere ? 2 : !seenThere ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a flag was set at start; 2: the flag was lost; "
                                       "3: another thread did not see it";
}
