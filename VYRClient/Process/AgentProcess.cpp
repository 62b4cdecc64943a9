#include "VYRClient/Process/AgentProcess.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Universe/Basics/RetrySystemCalls.h"
#include "Platform/Universe/Basics/UniqueHandles.h"
#include "Platform/Universe/Configuration/RegistryEmulation.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Process/MemoryFullError.h"
#include "VYRClient/Settings/OptionsManager.h"

namespace {

// The first byte of the start-up report.
constexpr char cRunning = '0';
constexpr char cFailed = '1';

// The write end of the start-up report's pipe in a detached agent, and the messages
// kept for it.
int reportFd = -1;
std::string reportMessages;

[[noreturn]] void ForkFailed() {
  perror("fork");
  _exit(1);
}

// The first process: waits for the report, shows its messages and ends with its outcome.
// A grandchild that ends before reporting closes the pipe unreported: a failure.
[[noreturn]] void AwaitStartupReport(int readFd, pid_t child) {
  std::string report;
  char chunk[512];
  for (;;) {
    ssize_t got = read(readFd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    report.append(chunk, static_cast<size_t>(got));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (report.size() > 1) WriteAll(STDERR_FILENO, report.data() + 1, report.size() - 1);
  _exit(!report.empty() && report[0] == cRunning ? 0 : 1);
}

// Closes every descriptor but `keep`.
void CloseAllBut(int keep) {
  long limit = sysconf(_SC_OPEN_MAX);
  if (limit < 0) limit = 1024;
  if (close_range(0, static_cast<unsigned>(keep - 1), 0) == 0 &&
      close_range(static_cast<unsigned>(keep + 1), ~0U, 0) == 0)
    return;
  for (long fd = 0; fd < limit; ++fd)
    if (fd != keep) close(static_cast<int>(fd));
}

}  // namespace

bool IsNoService(int argc, char** argv) {
  for (int i = 0; i < argc; ++i)
    if (argv[i] && strcasecmp(argv[i], cNoServiceArgument) == 0) return true;
  return false;
}

FileLocation FindExecutableLocation(const char* argv0) {
  std::string path = argv0 ? argv0 : "";
  if (path.empty() || path[0] != '/') {
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder)) path = std::string(folder) + "/" + path;
  }
  // realpath writes up to PATH_MAX bytes; let it allocate.
  if (char* resolved = realpath(path.c_str(), nullptr)) {
    path = resolved;
    free(resolved);
  }
  return FileLocation(path.c_str());
}

bool CheckSettingsFile() {
  const char* path = getenv(cConfigPathVariable);
  if (path == nullptr || *path == '\0') {
    fputs("VYRClientConfigPath must be set\n", stderr);
    return false;
  }
  UniqueFd file(RETRY_open(path, O_RDONLY | O_CLOEXEC));
  if (file) return true;
  // A missing file is made at the first read, from its ".default" twin or empty, as
  // long as its folder is there.
  if (errno == ENOENT) {
    std::string folder(path);
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    struct stat status;
    if (stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
  }
  fprintf(stderr, "%s (%s)\n", cSettingsFileText, path);
  return false;
}

void DetachFromTerminal() {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    perror("pipe");
    exit(1);
  }
  // Out of the way of the descriptors 0 to 2 the grandchild opens again.
  for (int& end : report) {
    if (end > STDERR_FILENO) continue;
    int moved = fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
      perror("fcntl");
      exit(1);
    }
    close(end);
    end = moved;
  }
  fflush(nullptr);
  pid_t child = fork();
  if (child < 0) {
    perror("fork");
    exit(1);
  }
  if (child > 0) {
    close(report[1]);
    AwaitStartupReport(report[0], child);
  }
  close(report[0]);
  setsid();
  pid_t grandchild = fork();
  if (grandchild < 0) ForkFailed();
  if (grandchild > 0) _exit(0);

  // Ending unreported makes the first process exit 1.
  if (chdir("/") != 0) _exit(1);
  CloseAllBut(report[1]);
  int null = open("/dev/null", O_RDWR);
  if (null != STDIN_FILENO) _exit(1);
  if (dup(null) != STDOUT_FILENO || dup(null) != STDERR_FILENO) _exit(1);
  reportFd = report[1];
}

void NoteStartupMessage(const char* text) {
  fputs(text, stderr);
  if (reportFd != -1) reportMessages += text;
}

void ReportStartupOutcome(bool running) {
  if (reportFd == -1) return;
  UniqueFd pipe(reportFd);
  reportFd = -1;
  std::string report(1, running ? cRunning : cFailed);
  report += reportMessages;
  reportMessages.clear();
  WriteAll(pipe.Get(), report.data(), report.size());  // a parent that is gone hears nothing
}

void StopSignalHandler(int) { ControlManager::SetStopRequest(); }

void ChildSignalHandler(int) {
  const int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

void PipeSignalHandler(int) {}

void AlarmSignalHandler(int) {}

void InstallSignalHandlers() {
  const struct {
    int signal;
    void (*handler)(int);
  } handlers[] = {
      {SIGTERM, StopSignalHandler},  {SIGINT, StopSignalHandler},   {SIGPIPE, PipeSignalHandler},
      {SIGALRM, AlarmSignalHandler}, {SIGCHLD, ChildSignalHandler},
  };
  for (const auto& entry : handlers) {
    struct sigaction action {};
    action.sa_handler = entry.handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(entry.signal, &action, nullptr);
  }
}

void PlatformStoragePathSetup() {
  OptionsManager& options = OptionsManager::The();
  const FileLocation storage = options.StoragePath();
  if (storage.IsEmpty()) return;
  StoragePath::SetStorageLocation(storage);
  const FileLocation lib = options.LibPath();
  if (!lib.IsEmpty()) StoragePath::SetLibLocation(lib);
}

namespace {

[[noreturn]] void MemoryFullHandler() { throw MemoryFullError(0); }

}  // namespace

void SetNewHandler() { std::set_new_handler(MemoryFullHandler); }
