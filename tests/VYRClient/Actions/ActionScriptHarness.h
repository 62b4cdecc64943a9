// Feeds script text to an interpreter line by line, as the running action does: a line
// is taken and its command run; a command that started a worker is waited for and asked
// for its result; a paused command is run again on the next pass. The harness owns the
// interpreter; the site and the dialog are the test's.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Platform/Universe/Foundation/PortableThread.h"
#include "VYRClient/Actions/ActionShellCommand.h"

namespace action_test {

// A worker that has not ended by then is a hung test, not a slow machine.
constexpr std::chrono::seconds cWorkerPatience{120};

struct ScriptOutcome {
  bool completed = false;     // every line ran and succeeded
  std::string stoppedAt;      // the keyword of the line that stopped the script, or the unknown line
  unsigned pausedPasses = 0;  // runs of a paused command after its first
  bool stillPaused = false;   // the pass limit ended the run while a command was paused
  bool workerHung = false;    // a worker outlived cWorkerPatience
};

class ActionScriptHarness {
public:
  ActionScriptHarness(Site* site, unsigned long adviceIndex, unsigned long originId,
                      std::shared_ptr<ActionProgress> dialog = nullptr)
      : command(1, adviceIndex, site, originId, std::move(dialog), DownloadConfiguration()) {}

  // Runs the script; a paused command runs at most maxPausedPasses more times, and
  // afterPause, when given, is called after each of those runs.
  ScriptOutcome Run(const std::string& script, unsigned maxPausedPasses = 0,
                    const std::function<void(unsigned)>& afterPause = nullptr) {
    ScriptOutcome outcome;
    Stringy text(script.c_str());
    bool paused = false;
    for (;;) {
      if (!paused) {
        if (text.GetLength() == 0) {
          outcome.completed = true;
          return outcome;
        }
        if (!command.GetCommand(text)) {
          if (command.Argument().GetLength() == 0) continue;
          outcome.stoppedAt = command.Argument().GetText();
          return outcome;
        }
      } else if (outcome.pausedPasses++ == maxPausedPasses) {
        outcome.stillPaused = true;
        return outcome;
      }
      paused = false;
      PortableThread* worker = nullptr;
      bool ok = command.Execute(&worker, paused);
      if (ok && worker != nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + cWorkerPatience;
        while (!worker->Completed() && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        outcome.workerHung = !worker->Completed();
        worker->Abandon();
        ok = !outcome.workerHung && command.CleanUp();
      }
      if (!ok) {
        outcome.stoppedAt = command.Keyword() ? command.Keyword() : "";
        return outcome;
      }
      if (paused && afterPause) afterPause(outcome.pausedPasses);
    }
  }

  ActionShellCommand command;
};

}  // namespace action_test
