// The restart and shutdown requests of the action-script commands "restart" and
// "shutdown": the worker that asks the console user through the prompt program or,
// when that cannot be done, warns every user and counts down; the warning broadcast;
// the guard that refuses logins while the worker waits; and the flags through which the
// worker's outcome reaches the running action (ActionShellCommand's gDo* flags).
//
// One action runs at a time. Each worker carries the abort mark of its start: deleting
// the action (AbortRestartWorkers) ends every worker started before, and a later
// command never revives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class PortableThread;

struct RestartRequest {
  bool countdownGiven = false;
  uint32_t seconds = 0;  // at most cMaxCountdownSeconds
  bool restart = true;   // else shut down
};

// The longest countdown a command may ask for, in seconds.
constexpr uint32_t cMaxCountdownSeconds = 2147483647;
// The fallback countdown when the command gave none, in seconds.
constexpr uint32_t cDefaultCountdownSeconds = 60;
// The prompt program's reply is read in pieces of at most this many bytes.
constexpr size_t cRestartReplyPieceBytes = 128;
// The text of the login-refusal file this agent makes.
constexpr const char cNoLoginText[] = "VYRagent is shutting down or restarting this computer.\n";

// The countdown word's leading decimal digits, lowered to cMaxCountdownSeconds; no
// digits give 0.
uint32_t ReadCountdownSeconds(const char* word);

// "Your system administrator is restarting this computer in 30 seconds.\n" and kin.
std::string RestartWarningText(bool restart, uint32_t seconds);
// Writes the warning into a new private temporary file, broadcasts it and removes it.
// Failures are ignored.
void BroadcastRestartWarning(bool restart, uint32_t seconds);
// How often a fallback countdown warns again with r seconds left.
uint32_t RebroadcastInterval(uint32_t secondsLeft);

// Writes "setting restart/shutdown" to the debug trace and sets the request's flag.
void SetRestartShutdownFlags(const RestartRequest& request);
// Clears the four flags.
void ClearRestartShutdownFlags();
bool AnyRestartShutdownFlag();

// Refuses logins for its life: makes the login-refusal file with cNoLoginText when
// there is none, and removes it again (only when it made it) on Remove or destruction.
class NoLoginGuard {
public:
  NoLoginGuard();
  ~NoLoginGuard() { Remove(); }
  NoLoginGuard(const NoLoginGuard&) = delete;
  NoLoginGuard& operator=(const NoLoginGuard&) = delete;
  void Remove();

private:
  bool created = false;
};

// At the agent's end: removes a login-refusal file that a worker of this process made
// and still holds (a countdown cut short).
void RemoveOwnNoLoginFile();
// At the agent's start: removes a login-refusal file left by an agent that ended
// mid-countdown, recognised by holding exactly cNoLoginText. One agent runs at a time.
void RemoveLeftoverNoLoginFile();

// Starts the detached worker RestartDialogThread for the request; null when no thread
// could be made.
PortableThread* StartRestartWorker(const RestartRequest& request);
// Ends every worker started so far without a flag (their action was deleted).
void AbortRestartWorkers();
// Workers not yet ended, for tests that must not leave one behind.
unsigned RestartWorkersRunning();

// The fallback countdown's one-second pause; tests put a shorter one in its place.
using CountdownSleep = void (*)();
void SetCountdownSleep(CountdownSleep sleep);
void DefaultCountdownSleep();
