/*
 * Tests FileWriteLock and the probes of LockingDataLocation with Python peers as the other
 * processes, because a POSIX lock belongs to a process and does not shut out its own holder. A
 * peer run with "try" reports whether a lock file is taken, and LockHolder keeps one running that
 * holds a lock while the test waits, is refused or probes. The lock on "data" involves two files
 * beside it, data.write and data.read. Descriptor counts and CPU time show what return values
 * cannot: extra opens and busy waiting.
 */
#include "Platform/Universe/Files/FileWriteLock.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "FilesTestSupport.h"
#include "tests/TestSupport/PeerProcess.h"
#include "Platform/Universe/Files/FileErrors.h"

namespace {

const std::string cPeer = std::string(VYR_SOURCE_DIR) + "/tests/Platform/Universe/Files/lock_peer.py";

// The arguments go into the shell command as they are, so callers quote the paths in them.
std::string RunPeer(const std::string& arguments) {
  return peer_process::RunCapture(std::string(VYR_PYTHON) + " " + peer_process::ShellQuote(cPeer) + " " + arguments);
}

// A peer that holds a lock for a while; it has the lock once the constructor returns.
class LockHolder {
public:
  // fgets blocks until the peer prints its line, which is how the constructor waits for the lock.
  // A peer that fails to start or prints something else leaves locked false, so tests assert it
  // first.
  LockHolder(const std::string& path, const char* kind, double seconds) {
    std::string command = std::string(VYR_PYTHON) + " " + peer_process::ShellQuote(cPeer) + " hold " +
                          peer_process::ShellQuote(path) + " " + kind + " " + std::to_string(seconds);
    pipe = ::popen(command.c_str(), "r");
    char line[64] = {};
    if (pipe) locked = std::fgets(line, sizeof line, pipe) != nullptr && std::string(line) == "locked\n";
  }
  ~LockHolder() {
    // pclose waits for the peer to end, so its lock is free once the holder is destroyed.
    if (pipe) ::pclose(pipe);
  }
  bool locked = false;

private:
  FILE* pipe = nullptr;
};

// The count includes "." and ".." and the descriptor of this very listing, so only a comparison of
// two counts means anything.
int OpenDescriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dir && ::readdir(dir)) ++count;
  if (dir) ::closedir(dir);
  return count;
}

// Adds up the CPU time of all threads of the process; time spent blocked does not count.
double CpuSeconds() {
  struct timespec now {};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class FileWriteLockTest : public files_test::ScratchFolderTest {
protected:
  LockingDataLocation Data(const char* name) { return LockingDataLocation(FileLocation(Path(name).c_str())); }

  // Takes the write lock on "data" while another process holds one of its lock files for
  // about a second: the lock must come only after that wait, using almost no CPU time.
  void ExpectLockTakenAfterAnIdleWait() {
    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = CpuSeconds();
    FileWriteLock lock(Data("data"));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    EXPECT_TRUE(lock.IsHeld());
    // The peer's second began before the clock was started here, so only half of it is asked for.
    // The CPU limit grows with the wait: 0.1 s for a wait of 1 s.
    EXPECT_GT(waited, 0.5);
    EXPECT_LT(cpu, 0.1 * waited) << "cpu " << cpu << " s while waiting " << waited << " s";
  }
};

TEST_F(FileWriteLockTest, HeldLockKeepsOtherProcessesOut) {
  FileWriteLock lock(Data("data"));
  EXPECT_TRUE(lock.IsHeld());
  EXPECT_FALSE(lock.IsWriteLocked(Data("DATA")));  // another file where names keep their case
  EXPECT_FALSE(lock.IsWriteLocked(Data("other")));
  EXPECT_EQ(RunPeer("try " + peer_process::ShellQuote(Path("data.write"))), "busy\n");
  EXPECT_TRUE(files_test::PathExists(Path("data.read")));

  // Another process sees a POSIX write lock on the ".write" file.
  const std::string listing = peer_process::RunPython(
      "import subprocess, sys\n"
      "print(subprocess.run(['lslocks', '--noheadings', '--raw', '--output', 'PID,TYPE,MODE,PATH'],\n"
      "                     capture_output=True, text=True).stdout)\n");
  const std::string expected = std::to_string(::getpid()) + " POSIX WRITE " + Path("data.write");
  EXPECT_NE(listing.find(expected), std::string::npos) << listing;

  lock.Unlock();
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_EQ(RunPeer("try " + peer_process::ShellQuote(Path("data.write"))), "taken\n");
  lock.Unlock();  // free already: nothing happens
}

TEST_F(FileWriteLockTest, LockingAgainOpensNothingAndANewLocationReleasesTheOld) {
  FileWriteLock lock(Data("a"));
  const int open = OpenDescriptors();
  lock.Lock();
  lock.Lock(Data("A"));
  EXPECT_EQ(OpenDescriptors(), open);

  // Taking "b" has to let go of "a", as one object holds one location at a time.
  lock.Lock(Data("b"));
  EXPECT_TRUE(lock.IsWriteLocked(Data("b")));
  EXPECT_EQ(RunPeer("try " + peer_process::ShellQuote(Path("a.write"))), "taken\n");
  EXPECT_EQ(RunPeer("try " + peer_process::ShellQuote(Path("b.write"))), "busy\n");
}

TEST_F(FileWriteLockTest, WaitsForAReaderWithoutSpinning) {
  LockHolder reader(Path("data.read"), "shared", 1.0);
  ASSERT_TRUE(reader.locked);
  EXPECT_TRUE(Data("data").IsDataReadLocked());
  ExpectLockTakenAfterAnIdleWait();
}

TEST_F(FileWriteLockTest, WaitsForAnotherWriterWithoutSpinning) {
  LockHolder writer(Path("data.write"), "exclusive", 1.0);
  ASSERT_TRUE(writer.locked);
  EXPECT_TRUE(Data("data").IsDataWriteLocked());
  ExpectLockTakenAfterAnIdleWait();
}

TEST_F(FileWriteLockTest, TryLockRefusesWithoutWaitingWhileAnotherWriterHoldsIt) {
  {
    // Waiting would outlast the holder and then succeed.
    LockHolder writer(Path("data.write"), "exclusive", 1.0);
    ASSERT_TRUE(writer.locked);
    FileWriteLock refused;
    EXPECT_FALSE(refused.TryLock(Data("data")));
    EXPECT_FALSE(refused.IsHeld());
  }
  // The holder's scope has ended and its destructor has waited for the peer, so this attempt meets
  // a free lock.
  FileWriteLock lock;
  EXPECT_TRUE(lock.TryLock(Data("data")));
  const int open = OpenDescriptors();
  EXPECT_TRUE(lock.TryLock(Data("data")));  // held already: nothing more is opened
  EXPECT_EQ(OpenDescriptors(), open);
  EXPECT_TRUE(lock.IsWriteLocked(Data("data")));
  EXPECT_EQ(RunPeer("try " + peer_process::ShellQuote(Path("data.write"))), "busy\n");
  lock.Unlock();
  EXPECT_EQ(RunPeer("try " + peer_process::ShellQuote(Path("data.write"))), "taken\n");
}

TEST_F(FileWriteLockTest, ProbesSeeNoLocksWhenNoneAreHeld) {
  EXPECT_FALSE(Data("data").IsDataWriteLocked());
  EXPECT_FALSE(Data("data").IsDataReadLocked());
}

TEST_F(FileWriteLockTest, ProbingAHeldLockKeepsIt) {
  ASSERT_EQ(::symlink(root.c_str(), Path("alias").c_str()), 0);
  // Closing any descriptor of a file drops all POSIX locks the process has on it. A probe that
  // opened data.write under another spelling and closed it would silently free the lock, so a peer
  // tries the lock after each probe.
  FileWriteLock lock(Data("data"));
  // The same ".write" file under other spellings too.
  const std::string spellings[] = {Path("data"), root + "/./data", Path("alias/data")};
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    // Held by this process, so by no other.
    EXPECT_FALSE(LockingDataLocation(FileLocation(spelling.c_str())).IsDataWriteLocked());
    EXPECT_EQ(RunPeer("try " + peer_process::ShellQuote(Path("data.write"))), "busy\n");
  }
  const std::string listing = peer_process::RunCapture("lslocks --noheadings --raw --output PID,TYPE,MODE,PATH");
  const std::string expected = std::to_string(::getpid()) + " POSIX WRITE " + Path("data.write");
  EXPECT_NE(listing.find(expected), std::string::npos) << listing;
  lock.Unlock();
  EXPECT_FALSE(Data("data").IsDataWriteLocked());
  EXPECT_EQ(RunPeer("try " + peer_process::ShellQuote(Path("data.write"))), "taken\n");
}

TEST_F(FileWriteLockTest, ProbingALockBeingWaitedForSeesTheOtherWriterAndKeepsOurs) {
  LockHolder writer(Path("data.write"), "exclusive", 1.0);
  ASSERT_TRUE(writer.locked);
  std::atomic<bool> acquired{false}, release{false};
  std::thread taker([&] {
    // The lock lives in this thread until release is set, so the main thread can probe both while
    // it is being waited for and while it is held.
    FileWriteLock lock(Data("data"));
    acquired = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  int seenWhileWaiting = 0;
  while (!acquired) {
    if (Data("data").IsDataWriteLocked()) ++seenWhileWaiting;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // At least one probe must have seen the other writer, or the loop has proved nothing about
  // waiting. From here on the lock is ours, which the probe does not report.
  EXPECT_GT(seenWhileWaiting, 0);
  EXPECT_FALSE(Data("data").IsDataWriteLocked());
  EXPECT_EQ(RunPeer("try " + peer_process::ShellQuote(Path("data.write"))), "busy\n");
  release = true;
  taker.join();
  EXPECT_EQ(RunPeer("try " + peer_process::ShellQuote(Path("data.write"))), "taken\n");
}

TEST_F(FileWriteLockTest, UnwritableFolderThrowsTheOpenErrorAndStaysFree) {
  ASSERT_EQ(::mkdir(Path("closed").c_str(), 0555), 0);
  const std::string data = Path("closed/data");
  // The superuser may write despite mode 0555, hence the unprivileged run. The result tells the
  // outcomes apart: 0 for the permission error with the lock free, 1 for no error, 2 for a lock
  // still held after the error, 3 for another exception.
  int status = files_test::RunUnprivileged([&] {
    FileWriteLock lock;
    try {
      lock.Lock(LockingDataLocation(FileLocation(data.c_str())));
    } catch (const FilePermissionError&) {
      return lock.IsHeld() ? 2 : 0;
    } catch (...) {
      return 3;
    }
    return 1;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
