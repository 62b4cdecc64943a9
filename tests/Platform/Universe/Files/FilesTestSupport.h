// Shared helpers of the file-layer tests: a scratch folder per test that the
// unprivileged user can reach, and running a check as that user. The scratch folder and
// the whole-file helpers themselves come from tests/TestSupport.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Universe/Files/FileErrors.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

namespace files_test {

constexpr uid_t cUnprivilegedId = 65534;  // "nobody"

// The shared scratch folder, opened to the unprivileged user of RunUnprivileged.
class ScratchFolderTest : public test_support::ScratchFolderTest {
protected:
  void SetUp() override { ASSERT_EQ(::chmod(root.c_str(), 0777), 0); }
};

inline bool PathExists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

// How a write under a file-size limit ended (RunUnderFileSizeLimit).
enum class LimitedWrite { failedWithFileError = 0, succeeded = 1, failedOtherwise = 2, crashed = -1 };

// Runs write in a child process whose files may grow to `bytes` at most (SIGXFSZ
// ignored, so a write past it fails with EFBIG) and says how it ended.
inline LimitedWrite RunUnderFileSizeLimit(rlim_t bytes, const std::function<void()>& write) {
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      write();
    } catch (const FileIOError&) {
      ::_exit(static_cast<int>(LimitedWrite::failedWithFileError));
    } catch (...) {
      ::_exit(static_cast<int>(LimitedWrite::failedOtherwise));
    }
    ::_exit(static_cast<int>(LimitedWrite::succeeded));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return LimitedWrite::crashed;
  return static_cast<LimitedWrite>(WEXITSTATUS(status));
}

// Runs check in a child process; when the tests run as root, the child first becomes
// the unprivileged user so that permissions are enforced. Returns the child's exit
// status (the value check returned), or -1 when it did not exit normally.
inline int RunUnprivileged(const std::function<int()>& check) {
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(cUnprivilegedId) != 0 || ::setuid(cUnprivilegedId) != 0)) ::_exit(120);
    ::_exit(check());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace files_test
