// DownloadManager: the process-wide owner of the background download jobs. It holds at
// most two jobs, one in a thin-pipe slot for a single small file and one in a normal
// slot for everything else, gives each its job folder below the storage folder (group
// folder, then the action id in decimal), starts its JobThread, and answers for an
// action's downloads from the running jobs and the result files that jobs leave in
// their folders, so an answer outlives the job thread and even the agent. It owns its
// slots' references to the jobs. All calls come from the agent's main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "DownloadManager/DownloadConfiguration.h"
#include "DownloadManager/DownloadList.h"
#include "DownloadManager/Threadable.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"

class JobThread;

constexpr uint32_t cDefaultThinPipeThresholdBytes = 500000;
constexpr char cThreadNotStartedText[] = "Unable to start download thread.";

class DownloadManager {
public:
  enum Status {
    Busy = 0,                // no job, no result, and no free slot for one
    ConfigurationError = 1,  // no storage folder, or the job folder could not be made
    JobReady = 2,            // "0" of exactly one byte
    JobFailed = 3,           // "failed", or action id 0
    JobInProgress = 4,       // a job of this id sits in a slot
    NoJob = 5,               // nothing known and a slot is free
    JobWaitingForRetry = 6,  // the retry wait has not run out
  };

  static DownloadManager& The();

  DownloadManager();
  virtual ~DownloadManager();
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  // Creates the folder (one level); the file layer's errors pass on and leave the
  // configuration error set.
  void SetStoragePath(const FileLocation& folder);
  static void SetThinPipeThreshHold(unsigned long bytes) { thinPipeThreshold = static_cast<uint32_t>(bytes); }

  bool ExistsActiveJob() const { return thinPipe != nullptr || normal != nullptr; }
  bool ReadyForJobRequest(const DownloadList& list) const;
  Status ProcessJobRequest(unsigned long actionId, const Stringy& group, const DownloadList& list,
                           const DownloadConfiguration& configuration);
  // retryWait gets the retry wait in minutes when the answer comes from the retry file.
  Status DownloadStatus(unsigned long actionId, const Stringy& group, unsigned long& retryWait) const;
  // Moves file i of the list ("i+1" in the job folder) to the destination under its
  // URL's last path component, then removes the job folder, also when the move fails
  // (false). A last component that is no plain name fails the move.
  bool MoveFiles(unsigned long actionId, const Stringy& group, const FileLocation& destination,
                 const DownloadList& list);
  // Collects at most one finished job, the thin-pipe slot's first; its id (0: none).
  virtual void DoWork(unsigned long& actionId, const Stringy& group);
  void Cancel(unsigned long actionId, const Stringy& group);
  void Pause();
  void Reset();

  const FileLocation& StoragePath() const { return storage; }

private:
  // Throws BadFileNameError for a group that is no plain name.
  FileLocation JobFolder(unsigned long actionId, const Stringy& group) const;
  bool UsesThinPipe(const DownloadList& list) const;
  static JobThread* Job(const std::unique_ptr<ThreadableRef>& slot);
  // Lets go of a collected or cancelled job; a cancelled one's folder goes with it.
  static void Release(std::unique_ptr<ThreadableRef>& slot);

  static uint32_t thinPipeThreshold;

  std::unique_ptr<ThreadableRef> thinPipe;
  std::unique_ptr<ThreadableRef> normal;
  bool configurationError = true;
  FileLocation storage;
};
