/*
 * Tests wrappers that repeat a system call when a signal interrupts it, and WriteAll, which keeps
 * writing until the whole range is out. A repeating timer signal provides the interruptions, while
 * a second process holding a lock or a slow pipe reader makes the calls block long enough to be
 * hit. Failures other than an interruption must come back through the result and errno.
 */
#include "Platform/Universe/Basics/RetrySystemCalls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Platform/Universe/Basics/UniqueHandles.h"
#include "tests/TestSupport/ScratchFolder.h"

namespace {

volatile sig_atomic_t alarms = 0;
void CountAlarm(int) { alarms = alarms + 1; }

// SIGALRM every `microseconds` without SA_RESTART, so blocking calls see EINTR, for the
// life of the object.
class RepeatedAlarm {
public:
  explicit RepeatedAlarm(long microseconds) {
    struct sigaction action {};
    action.sa_handler = CountAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    // The handler must be in place before the timer starts, since an unhandled SIGALRM ends the
    // process. The counter is cleared in between, so it counts this object's signals only.
    sigaction(SIGALRM, &action, &previous);
    alarms = 0;
    itimerval every{{0, microseconds}, {0, microseconds}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~RepeatedAlarm() {
    itimerval off{};
    // Undone in reverse order: a signal that arrived after the old handler was back could end the
    // process.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
  }

private:
  struct sigaction previous {};
};

class ScratchFile : public test_support::ScratchFolderTest {
protected:
  const std::string path = Path("file");
};

using RetrySystemCalls = ScratchFile;

}  // namespace

TEST_F(RetrySystemCalls, OpenCreatesAndReportsFailuresThroughErrno) {
  // Cleared first, so that an error left by an earlier call cannot satisfy the check.
  errno = 0;
  EXPECT_EQ(RETRY_open(path.c_str(), O_RDONLY | O_CLOEXEC), -1);
  EXPECT_EQ(errno, ENOENT);

  // The mask is fixed for this one call, so 0666 becomes 0644 whatever mask the tests run under.
  // That shows the mode argument reaches the system call.
  mode_t mask = umask(022);
  UniqueFd made(RETRY_open3(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  umask(mask);
  ASSERT_TRUE(made);
  EXPECT_EQ(fcntl(made.Get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  struct stat status;
  ASSERT_EQ(fstat(made.Get(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);

  errno = 0;
  EXPECT_EQ(RETRY_open3(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666), -1);
  EXPECT_EQ(errno, EEXIST);

  int fd = RETRY_open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(RETRY_close(fd), 0);
  // The number is no longer an open descriptor. This and the second close rely on nothing else in
  // the process opening a file in between, which could be given the same number.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  errno = 0;
  EXPECT_EQ(RETRY_close(fd), -1);
  EXPECT_EQ(errno, EBADF);
}

// A second process holds a write lock for a while; the waiting lock call is interrupted
// again and again meanwhile and must go on waiting instead of failing with EINTR.
TEST_F(RetrySystemCalls, AnInterruptedLockWaitGoesOnWaiting) {
  UniqueFd fd(RETRY_open3(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  // The child writes one byte here once it holds the lock, so the parent cannot ask for the lock
  // too early and get it without waiting.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    int own = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // Record locks belong to a process, so the child's lock conflicts with the parent's request.
    // It leaves through _exit, which skips the exit handlers and buffered output copied from the
    // parent.
    if (own == -1 || fcntl(own, F_SETLK, &lock) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    usleep(600000);
    _exit(0);  // the lock goes with the process
  }
  // With its own copy of the write end closed, the parent reads end of file instead of hanging if
  // the child exits without a byte.
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);

  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int result;
  {
    // The timer starts after the fork and concerns only the parent, so the child's 600 ms sleep is
    // undisturbed. At 50 ms that allows about a dozen interruptions; more than two are asked for.
    RepeatedAlarm alarm(50000);
    result = RETRY_fcntl(fd.Get(), F_SETLKW, &lock);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_EQ(result, 0);
  EXPECT_GT(alarms, 2);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Four MiB through a pipe whose reader drains it slowly while signals interrupt the
// writes: every byte arrives, in order.
TEST(WriteAll, WritesEverythingThroughShortAndInterruptedWrites) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
  // Far more than a pipe normally buffers, so the writer has to block again and again.
  std::string sent(4 << 20, '\0');
  // The byte values run 0, 247, 238 and so on, so lost or repeated pieces do not go unnoticed as
  // they would in a uniform text.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>((i * 7919) >> 5);

  std::string received;
  std::thread reader([&] {
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarmOnly, nullptr);  // the writer takes the signals
    char chunk[65536];
    for (ssize_t got; (got = read(readEnd.Get(), chunk, sizeof chunk)) > 0;) {
      received.append(chunk, static_cast<size_t>(got));
      usleep(2000);
    }
  });
  bool written;
  {
    RepeatedAlarm alarm(3000);
    written = WriteAll(writeEnd.Get(), sent.data(), sent.size());
  }
  // The reader's loop ends only when the write end is closed; joining before that would wait
  // forever.
  writeEnd.Reset();
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_GT(alarms, 0);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

TEST(WriteAll, ReportsAFailedWriteThroughErrno) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  UniqueFd writeEnd(ends[1]);
  // With no reader left, a write raises SIGPIPE, which ends the process by default. Ignoring the
  // signal lets the call return EPIPE instead.
  close(ends[0]);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  errno = 0;
  EXPECT_FALSE(WriteAll(writeEnd.Get(), "abc", 3));
  EXPECT_EQ(errno, EPIPE);
  sigaction(SIGPIPE, &previous, nullptr);

  errno = 0;
  EXPECT_FALSE(WriteAll(-1, "abc", 3));
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(WriteAll(-1, "", 0));  // nothing to write touches nothing
}
