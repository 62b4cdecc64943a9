/*
 * Checks the owners of file descriptors, stdio files and folder streams: each closes what it holds
 * exactly when ownership ends, and errno survives the closing. Most cases note the raw descriptor
 * number first and later ask the kernel whether it is still open. Since the kernel hands out the
 * lowest free number again, nothing may be opened between a close and the check that follows it.
 */
#include "Platform/Universe/Basics/UniqueHandles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

#include "tests/TestSupport/ScratchFolder.h"

namespace {

// Whether the descriptor number is open in this process.
bool IsOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Gives a fresh descriptor that the caller must own; /dev/null needs no setup.
int OpenNull() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

TEST(UniqueFd, ClosesWhatItHoldsWhenItGoes) {
  int number;
  {
    UniqueFd fd(OpenNull());
    number = fd.Get();
    ASSERT_TRUE(fd);
    EXPECT_TRUE(IsOpenDescriptor(number));
  }
  // The number outlives its owner on purpose: the scope above has ended, so the destructor must
  // have closed it.
  EXPECT_FALSE(IsOpenDescriptor(number));

  UniqueFd empty;
  EXPECT_FALSE(empty);
  // The empty state is -1 and not 0, because 0 is a valid descriptor.
  EXPECT_EQ(empty.Get(), -1);
}

TEST(UniqueFd, MovesOwnershipAndClosesWhatItIsMovedOver) {
  UniqueFd first(OpenNull());
  UniqueFd second(OpenNull());
  const int a = first.Get(), b = second.Get();

  UniqueFd moved(std::move(first));
  EXPECT_EQ(moved.Get(), a);
  // Reading the moved-from owner is intended here: it must be empty, or both owners would close
  // the same number.
  EXPECT_FALSE(first);
  EXPECT_TRUE(IsOpenDescriptor(a));

  moved = std::move(second);  // the descriptor held before is closed
  EXPECT_EQ(moved.Get(), b);
  EXPECT_FALSE(second);
  EXPECT_FALSE(IsOpenDescriptor(a));
  EXPECT_TRUE(IsOpenDescriptor(b));

  UniqueFd& same = moved;
  // The alias makes this a true self-move; closing the old descriptor before taking the new one
  // would lose it.
  moved = std::move(same);  // moving onto itself keeps it open
  EXPECT_EQ(moved.Get(), b);
  EXPECT_TRUE(IsOpenDescriptor(b));
}

TEST(UniqueFd, ReleaseGivesItUpAndResetReplacesIt) {
  UniqueFd fd(OpenNull());
  const int first = fd.Get();
  int given = fd.Release();
  EXPECT_EQ(given, first);
  EXPECT_FALSE(fd);
  // Release hands the number back without closing it, so from here on the test must close it or
  // give it to an owner again.
  EXPECT_TRUE(IsOpenDescriptor(given));

  fd.Reset(given);
  // Opened while the first is still held, so the two numbers differ; otherwise the check that the
  // first is closed would find the reused number open.
  const int next = OpenNull();
  fd.Reset(next);
  EXPECT_FALSE(IsOpenDescriptor(first));
  EXPECT_EQ(fd.Get(), next);
  // Closing the old descriptor blindly would leave the owner holding a closed number.
  fd.Reset(next);  // the same descriptor again stays open
  EXPECT_TRUE(IsOpenDescriptor(next));
  fd.Reset();
  EXPECT_FALSE(IsOpenDescriptor(next));
}

TEST(UniqueHandles, ClosingLeavesErrnoAsItWas) {
  // A number far above any open descriptor: its close fails with EBADF.
  const int cNeverOpen = 1 << 20;
  // Each part of this test presets a different errno value, so a value left from an earlier part
  // cannot make a later one pass.
  errno = ENOENT;
  { UniqueFd fd(cNeverOpen); }
  EXPECT_EQ(errno, ENOENT);

  UniqueFile file(std::fopen("/dev/null", "re"));
  ASSERT_TRUE(file);
  errno = EACCES;
  file.reset();
  EXPECT_EQ(errno, EACCES);

  UniqueDir dir(opendir("/"));
  ASSERT_TRUE(dir);
  errno = EEXIST;
  dir.reset();
  EXPECT_EQ(errno, EEXIST);
}

TEST(UniqueHandles, FileAndDirOwnersCloseTheirDescriptors) {
  // Kept outside the scope so that they can be checked after both owners are gone; fileno and
  // dirfd only read the numbers and leave ownership where it is.
  int fileNumber, dirNumber;
  {
    UniqueFile file(std::fopen("/dev/null", "re"));
    ASSERT_TRUE(file);
    fileNumber = fileno(file.get());
    UniqueDir dir(opendir("/"));
    ASSERT_TRUE(dir);
    dirNumber = dirfd(dir.get());
    EXPECT_TRUE(IsOpenDescriptor(fileNumber));
    EXPECT_TRUE(IsOpenDescriptor(dirNumber));
  }
  EXPECT_FALSE(IsOpenDescriptor(fileNumber));
  EXPECT_FALSE(IsOpenDescriptor(dirNumber));
}

TEST(UniqueHandles, AdoptFolderTakesTheDescriptorOnlyOnSuccess) {
  const test_support::ScratchFolder scratch;
  const std::string& folder = scratch.Root();
  const std::string name = scratch / "entry";
  UniqueFd made(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(made);
  // Only the entry itself is needed, both for the listing and as a non-folder to open later.
  made.Reset();

  {
    UniqueFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int number = folderFd.Get();
    UniqueDir dir = AdoptFolder(folderFd);
    ASSERT_TRUE(dir);
    EXPECT_FALSE(folderFd);
    // The stream works on the very descriptor it was given, not on a duplicate, so closing the
    // stream closes that number.
    EXPECT_EQ(dirfd(dir.get()), number);
    bool seen = false;
    while (dirent* entry = readdir(dir.get())) seen = seen || std::string(entry->d_name) == "entry";
    EXPECT_TRUE(seen);
    dir.reset();
    EXPECT_FALSE(IsOpenDescriptor(number));
  }
  {
    UniqueFd fileFd(open(name.c_str(), O_RDONLY | O_CLOEXEC));
    const int number = fileFd.Get();
    // Cleared first so that ENOTDIR can only come from the call below.
    errno = 0;
    UniqueDir dir = AdoptFolder(fileFd);
    EXPECT_FALSE(dir);
    EXPECT_EQ(errno, ENOTDIR);
    // On failure the caller's owner still holds the open descriptor, so it can be used or closed
    // as before.
    EXPECT_EQ(fileFd.Get(), number);
    EXPECT_TRUE(IsOpenDescriptor(number));
  }
}
