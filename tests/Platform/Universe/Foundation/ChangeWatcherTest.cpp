#include "Platform/Universe/Foundation/ChangeWatcher.h"

#include <gtest/gtest.h>

TEST(ChangeWatcher, AlwaysReportsAChangeAndKeepsItsFlags)
{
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
  EXPECT_EQ(&ChangeWatcher::The(), &ChangeWatcher::The());
}
