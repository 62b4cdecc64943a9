/*
 * Carries a restart or shutdown request from a script command to the flags the running action
 * reads, on a worker thread. StartRestartWorker hands the worker the request and the current abort
 * generation; the worker makes the login-refusal file, then asks the console user through a child
 * process over two pipes. Any answer but "OK" leads to FallbackCountdown, which broadcasts
 * warnings and waits second by second. The worker shares atomics with its callers, and a mutex
 * guards the record of who holds the login-refusal file.
 */
#include "VYRClient/Actions/RestartShutdown.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "Platform/System/ChildProcess.h"
#include "Platform/System/ConsoleUser.h"
#include "Platform/System/SystemCommands.h"
#include "Platform/Universe/Basics/MilliSecondSleep.h"
#include "Platform/Universe/Basics/RetrySystemCalls.h"
#include "Platform/Universe/Basics/UniqueHandles.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/Foundation/PortableThread.h"
#include "VYRClient/Actions/ActionShellCommand.h"
#include "VYRClient/Log/EMsg.h"

namespace {

constexpr const char* cPromptProgramName = "XVYRAgentUI";
constexpr const char* cBroadcastFilePrefix = "vyr";

// Deleting an action moves the generation on; a worker whose start generation is
// behind it has been abandoned by its action.
std::atomic<uint64_t> abortGeneration{0};
std::atomic<unsigned> workersRunning{0};
std::atomic<CountdownSleep> countdownSleep{DefaultCountdownSleep};

// Whether the login-refusal file now in place is one a worker of this process made.
std::mutex noLoginLock;
// Guarded by noLoginLock. NoLoginGuard's created says that guard made the file; this says the file
// has not been taken away since, and Remove needs both.
bool noLoginHeld = false;

struct RestartWorkerStart {
  RestartRequest request;
  uint64_t generation;
};

// A worker started at generation 3 is aborted once the counter reads 4, while one started after
// that carries 4 and runs on.
bool Aborted(uint64_t generation) { return abortGeneration.load() != generation; }

bool ReadWholeSmallFile(const char* path, std::string& text, size_t limit) {
  UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return false;
  char buffer[256];
  text.clear();
  for (;;) {
    const ssize_t got = read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<size_t>(got));
    // Tested after each append, so text can pass the limit by at most one buffer before the file
    // is given up.
    if (text.size() > limit) return false;
  }
}

// Shows the restart dialog through the prompt program; true when the user's answer (or
// the dialog's own countdown) was "OK". Every failure answers false.
bool RestartDialog(const RestartRequest& request) {
  if (!GetXServerActive()) return false;
  Stringy user = GetLocalUserOnConsole();
  if (user.GetLength() == 0) return false;
  std::string home;
  if (!GetUserHomeFolder(user.GetText(), home)) return false;

  // Without a given countdown this passes 0, which the warning words as "soon".
  BroadcastRestartWarning(request.restart, request.countdownGiven ? request.seconds : 0);

  // Everything the child uses is made before the fork.
  std::string program = PromptProgramPath();
  std::string name = cPromptProgramName;
  std::string display = "DISPLAY=:0.0";
  std::string authority = "XAUTHORITY=" + home + "/.Xauthority";
  char* const argv[] = {name.data(), nullptr};
  char* const environment[] = {display.data(), authority.data(), nullptr};
  // A restart with 30 seconds is sent as "RESTART:30\n", one without a countdown as "RESTART".
  std::string text = request.restart ? "RESTART" : "SHUTDOWN";
  // The prompt program takes the command word alone, without a line end, as "no countdown".
  if (request.countdownGiven) text += ":" + std::to_string(request.seconds) + "\n";

  // Close-on-exec, so no other child started meanwhile keeps a pipe end open.
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  UniqueFd requestRead(ends[0]), requestWrite(ends[1]);
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  UniqueFd replyRead(ends[0]), replyWrite(ends[1]);

  const ChildRedirect redirects[] = {{requestRead.Get(), STDIN_FILENO}, {replyWrite.Get(), STDOUT_FILENO}};
  const pid_t child = StartChildProgram(argv, environment, "Error execing child app\n", redirects,
                                        sizeof redirects / sizeof redirects[0], program.c_str());
  if (child < 0) return false;
  requestRead.Reset();
  // While this process held its own copy of the write end, the read loop below would not see the
  // end of the pipe after the child exits.
  replyWrite.Reset();

  if (!WriteAll(requestWrite.Get(), text.data(), text.size())) {
    EMsg::DebugMessage("write to child pipe failed.");
    return false;
  }
  requestWrite.Reset();  // the prompt program sees the end of its input

  char piece[cRestartReplyPieceBytes];
  for (;;) {
    const ssize_t got = read(replyRead.Get(), piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      EMsg::DebugMessage("child read from pipe failed.");
      return false;
    }
    if (got == 0) {
      EMsg::DebugMessage("child did not return \"OK\".");
      return false;
    }
    // A piece that does not begin with "OK" is dropped and reading goes on until the pipe ends.
    if (got >= 2 && std::memcmp(piece, "OK", 2) == 0) {
      EMsg::DebugMessage("child returned \"OK\".");
      return true;
    }
  }
}

void FallbackCountdown(const RestartRequest& request, uint64_t generation, NoLoginGuard& guard) {
  EMsg::DebugMessage("restart command: XVYRAgentUI failed.");
  const uint32_t total = request.countdownGiven ? request.seconds : cDefaultCountdownSeconds;
  BroadcastRestartWarning(request.restart, total);
  // Abort and logout are looked at after each pause, so either takes effect within about a second.
  // A total of 0 skips the loop and goes straight to the flag.
  for (uint32_t k = 0; k < total; ++k) {
    const uint32_t left = total - k;
    countdownSleep.load()();
    if (Aborted(generation)) {
      guard.Remove();
      return;
    }
    // With nobody logged in there is no one left to wait for, so the request goes ahead early.
    if (!ExistsCurrentUser()) {
      EMsg::DebugMessage("no current user (user logged out)");
      SetRestartShutdownFlags(request);
      guard.Remove();
      return;
    }
    // The k > 10 test keeps a repeat from following closely on the first warning. A 60-second
    // countdown warns again at 30, 20 and 10 left; a 20-second one does not repeat, since 10 left
    // falls on k = 10.
    if (k > 10 && left % RebroadcastInterval(left) == 0) BroadcastRestartWarning(request.restart, left);
  }
  guard.Remove();
  if (!Aborted(generation)) SetRestartShutdownFlags(request);
}

void RestartDialogThread(void* argument) {
  {
    std::unique_ptr<RestartWorkerStart> start(static_cast<RestartWorkerStart*>(argument));
    NoLoginGuard guard;
    if (RestartDialog(start->request)) {
      guard.Remove();
      // The dialog is not interrupted by an abort; a deletion during it is noticed here, and the
      // "OK" is then dropped.
      if (!Aborted(start->generation)) SetRestartShutdownFlags(start->request);
    } else {
      FallbackCountdown(start->request, start->generation, guard);
    }
  }
  workersRunning.fetch_sub(1);
}

}  // namespace

uint32_t ReadCountdownSeconds(const char* word) {
  uint64_t value = 0;
  for (const char* p = word; p != nullptr && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // Checked at each digit, so value stays far below the 64-bit limit however long the word is.
    // "45s" gives 45; a null word or "abc" gives 0.
    if (value > cMaxCountdownSeconds) return cMaxCountdownSeconds;
  }
  return static_cast<uint32_t>(value);
}

std::string RestartWarningText(bool restart, uint32_t seconds) {
  std::string text = "Your system administrator is ";
  text += restart ? "restarting " : "shutting down ";
  if (seconds == 0) return text + "this computer soon.\n";
  if (seconds == 1) return text + "this computer in 1 second.\n";
  return text + "this computer in " + std::to_string(seconds) + " seconds.\n";
}

void BroadcastRestartWarning(bool restart, uint32_t seconds) {
  std::string path =
      std::string(FileUtilitiesPL::GetTempDirectory().FullPathName()) + "/" + cBroadcastFilePrefix + "XXXXXX";
  // mkostemp replaces the XXXXXX in path itself, so the broadcast and the unlink below use the
  // real file name.
  UniqueFd fd(mkostemp(path.data(), O_CLOEXEC));
  if (!fd) return;
  const std::string text = RestartWarningText(restart, seconds);
  const bool written = WriteAll(fd.Get(), text.data(), text.size());
  fd.Reset();
  if (written && !RunBroadcastCommand(path)) EMsg::DebugMessage("restart command: broadcast failed.");
  unlink(path.c_str());
}

// The caller warns when the seconds left divide evenly by this interval. A long countdown thus
// warns at 900 and 600, then each minute from 540 to 60, then at 30, 20 and 10.
uint32_t RebroadcastInterval(uint32_t secondsLeft) {
  if (secondsLeft >= 600) return 300;
  if (secondsLeft >= 60) return 60;
  if (secondsLeft >= 30) return 30;
  return 10;
}

// A given countdown selects the force flag, even one of 0 seconds; without one the plain flag is
// set.
void SetRestartShutdownFlags(const RestartRequest& request) {
  EMsg::DebugMessage("setting restart/shutdown");
  if (request.restart)
    (request.countdownGiven ? ActionShellCommand::gDoForceRestart : ActionShellCommand::gDoRestart) = true;
  else
    (request.countdownGiven ? ActionShellCommand::gDoForceShutdown : ActionShellCommand::gDoShutdown) = true;
}

void ClearRestartShutdownFlags() {
  ActionShellCommand::gDoRestart = false;
  ActionShellCommand::gDoForceRestart = false;
  ActionShellCommand::gDoShutdown = false;
  ActionShellCommand::gDoForceShutdown = false;
}

bool AnyRestartShutdownFlag() {
  return ActionShellCommand::gDoRestart || ActionShellCommand::gDoForceRestart || ActionShellCommand::gDoShutdown ||
         ActionShellCommand::gDoForceShutdown;
}

NoLoginGuard::NoLoginGuard() {
  const std::string path = NoLoginFilePath();
  // A file already there leaves created false, so this guard will not remove it.
  if (access(path.c_str(), F_OK) == 0) return;
  std::lock_guard<std::mutex> hold(noLoginLock);
  try {
    // New-only: a file an administrator put there meanwhile is kept as it is.
    StagedFile staged{FileLocation(path.c_str())};
    // The minus one leaves out the terminating null, so the file holds just the text that
    // RemoveLeftoverNoLoginFile compares with.
    FileWriter(staged.Path(), 0) << ConstData(cNoLoginText, sizeof cNoLoginText - 1);
    staged.CommitAsNew();
    created = true;
    // Failing to make the file is not fatal: created stays false and the worker carries on without
    // refusing logins.
    noLoginHeld = true;
  } catch (...) {
  }
}

void NoLoginGuard::Remove() {
  if (!created) return;
  // Cleared first, so the destructor's call after an explicit Remove does nothing.
  created = false;
  std::lock_guard<std::mutex> hold(noLoginLock);
  if (!noLoginHeld) return;  // the agent's end removed it already
  noLoginHeld = false;
  unlink(NoLoginFilePath().c_str());
}

void RemoveOwnNoLoginFile() {
  std::lock_guard<std::mutex> hold(noLoginLock);
  if (!noLoginHeld) return;
  // A worker may still be counting down; clearing this makes its guard skip the unlink, which
  // could otherwise hit a file someone else has since put there.
  noLoginHeld = false;
  unlink(NoLoginFilePath().c_str());
}

void RemoveLeftoverNoLoginFile() {
  const std::string path = NoLoginFilePath();
  std::string text;
  // The limit counts the terminating null, one more than the text's length, so a file with one
  // extra byte is still read whole and then fails the comparison.
  if (!ReadWholeSmallFile(path.c_str(), text, sizeof cNoLoginText)) return;
  if (text == cNoLoginText) unlink(path.c_str());
}

PortableThread* StartRestartWorker(const RestartRequest& request) {
  // The generation is read in the caller, so an abort that comes before the thread first runs
  // still reaches it.
  auto start = std::make_unique<RestartWorkerStart>(RestartWorkerStart{request, abortGeneration.load()});
  // Raised before the thread exists; a quick worker could otherwise lower the unsigned count below
  // zero and wrap it.
  workersRunning.fetch_add(1);
  PortableThread* thread = PortableThread::CreatePortableThread(RestartDialogThread, start.get());
  if (thread == nullptr) {
    workersRunning.fetch_sub(1);
    return nullptr;
  }
  // From here the worker owns the start record; on the failure path above, the unique_ptr still
  // frees it.
  start.release();
  return thread;
}

void AbortRestartWorkers() { abortGeneration.fetch_add(1); }

unsigned RestartWorkersRunning() { return workersRunning.load(); }

// Null brings back the default pause. A countdown under way picks up the change at its next
// second, because it loads the pointer each time round.
void SetCountdownSleep(CountdownSleep sleep) { countdownSleep = sleep != nullptr ? sleep : DefaultCountdownSleep; }

void DefaultCountdownSleep() { MilliSecondSleep(1000); }
