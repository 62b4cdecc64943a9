// Runs a download job the way the action starter does: before every status query it
// copies the settings into the manager and the jobs, then asks for the action's status;
// on NoJob it submits the list, on JobReady it moves the files to the destination, on
// JobFailed it cancels; the agent core's pass collects finished jobs in between. It
// borrows the manager; each Attempt is one try of the starter.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "DownloadManager/DownloadManager.h"
#include "DownloadManager/JobThread.h"

namespace download_test {

struct DownloadSettings {
  unsigned long thinPipeThreshold = cDefaultThinPipeThresholdBytes;
  unsigned long maxRetries = JobThread::cDefaultMaxRetries;
  unsigned long retryMinutes = JobThread::cDefaultRetryIntervalMinutes;
  unsigned long limitBytesPerSecond = 0;
  unsigned long inactivitySeconds = JobThread::cDefaultInactivitySeconds;
};

class DownloadDriver {
public:
  DownloadDriver(DownloadManager& manager, std::string group, DownloadSettings settings = DownloadSettings())
      : manager(manager), group(std::move(group)), settings(settings) {}

  // What the starter learns on one try; moved tells whether MoveFiles succeeded.
  struct Outcome {
    DownloadManager::Status status;
    bool moved = false;
    unsigned long retryWait = 0;
  };

  Outcome Attempt(unsigned long actionId, const DownloadList& list, const std::string& destination,
                  const DownloadConfiguration& configuration = DownloadConfiguration()) {
    Apply();
    Outcome outcome;
    outcome.status = manager.DownloadStatus(actionId, Stringy(group.c_str()), outcome.retryWait);
    switch (outcome.status) {
      case DownloadManager::NoJob:
        manager.ProcessJobRequest(actionId, Stringy(group.c_str()), list, configuration);
        break;
      case DownloadManager::JobReady:
        outcome.moved = manager.MoveFiles(actionId, Stringy(group.c_str()), FileLocation(destination.c_str()), list);
        break;
      case DownloadManager::JobFailed:
        manager.Cancel(actionId, Stringy(group.c_str()));
        break;
      default:
        break;
    }
    return outcome;
  }

  // Tries, and collects as the service loop does, until the job is no longer in
  // progress or waiting to be submitted; the last try's outcome. No time bound of its
  // own: a stuck job shows as the test program's timeout.
  Outcome RunToResult(unsigned long actionId, const DownloadList& list, const std::string& destination,
                      const DownloadConfiguration& configuration = DownloadConfiguration()) {
    for (bool submitted = false;;) {
      const Outcome outcome = Attempt(actionId, list, destination, configuration);
      if (outcome.status == DownloadManager::NoJob && !submitted) {
        submitted = true;
        continue;
      }
      if (outcome.status != DownloadManager::JobInProgress) return outcome;
      unsigned long collected = 0;
      manager.DoWork(collected, Stringy());
      if (collected == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Submits the job and runs the service loop's collection until the job is collected,
  // leaving its results in its folder for a look before the next try.
  void RunUntilCollected(unsigned long actionId, const DownloadList& list,
                         const DownloadConfiguration& configuration = DownloadConfiguration()) {
    const Outcome outcome = Attempt(actionId, list, "", configuration);
    if (outcome.status != DownloadManager::NoJob) return;
    for (unsigned long collected = 0; collected != actionId;) {
      manager.DoWork(collected, Stringy());
      if (collected != actionId) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void Apply() const {
    DownloadManager::SetThinPipeThreshHold(settings.thinPipeThreshold);
    JobThread::SetMaxRetries(settings.maxRetries);
    JobThread::SetRetryIntervalMinutes(settings.retryMinutes);
    JobThread::SetDownloadLimitBytesPerSecond(settings.limitBytesPerSecond);
    JobThread::SetDownloadInactivityTimeout(settings.inactivitySeconds);
  }

private:
  DownloadManager& manager;
  const std::string group;

public:
  DownloadSettings settings;
};

}  // namespace download_test
