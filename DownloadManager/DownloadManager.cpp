/*
 * Runs download jobs in two slots and answers for them from the slots first and the job folders
 * second. ProcessJobRequest fills a slot and starts the thread, DoWork later empties it once the
 * thread has finished, and from then on DownloadStatus reads the result files. MoveFiles takes the
 * finished files out and removes the folder. DoWork must therefore be called regularly, or a
 * finished job keeps its slot and goes on being reported as in progress.
 */
#include "DownloadManager/DownloadManager.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "DownloadManager/JobRetryState.h"
#include "DownloadManager/JobThread.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileUtilities.h"

uint32_t DownloadManager::thinPipeThreshold = cDefaultThinPipeThresholdBytes;

namespace {

Stringy Decimal(unsigned long value) { return Stringy(value); }

void DeleteFolderQuietly(const FileLocation& folder) {
  try {
    if (FileItem::Exists(folder)) FileUtilities::DeleteBelowDataDirectoryTree(folder);
  } catch (...) {
    // A folder that cannot go now is found again by a later cancel or reset.
  }
}

// The entries of a folder, sorted by name, without following links.
std::vector<std::filesystem::directory_entry> SortedEntries(const std::string& folder) {
  // The listing is complete before the caller deletes anything, so removals cannot disturb the
  // iteration. An unreadable folder gives an empty list, and an error midway ends it with the
  // entries read so far.
  std::vector<std::filesystem::directory_entry> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.push_back(*it);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return entries;
}

bool IsRealFolder(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  // is_directory follows links, so the second test is needed: without it Reset would walk into a
  // linked folder and delete what lies outside the storage folder.
  return entry.is_directory(error) && !entry.is_symlink(error);
}

// A file or a link: the entry itself goes.
void DeleteEntry(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  std::filesystem::remove(entry.path(), error);
}

}  // namespace

DownloadManager& DownloadManager::The() {
  static DownloadManager manager;
  return manager;
}

DownloadManager::DownloadManager() = default;
DownloadManager::~DownloadManager() = default;

void DownloadManager::SetStoragePath(const FileLocation& folder) {
  storage = folder;
  FileUtilities::ForceDirectoryExistence(storage);
  // Cleared last, so when the first call throws, requests go on being answered with
  // ConfigurationError.
  configurationError = false;
}

// Group "g" and action 12 give "g/12" below the storage folder, an empty group just "12". Only the
// group needs the name check, as the id is always plain digits.
FileLocation DownloadManager::JobFolder(unsigned long actionId, const Stringy& group) const {
  const Stringy id = Decimal(actionId);
  if (group.GetLength() == 0) return FileLocation(storage, id.GetText());
  return FileLocation(MakeCheckedFileLocation(storage, ConstData(group)), id.GetText());
}

// With the default threshold one file of 499999 bytes takes the thin pipe and one of 500000 the
// normal slot. A list of several files, or a file without a size text, goes to the normal slot.
bool DownloadManager::UsesThinPipe(const DownloadList& list) const {
  if (list.GetCount() != 1) return false;
  const DownloadFileInfo& file = list.GetDownloadFileInfo(0);
  // 64-bit: a size of 4 GiB or more read in 32 bits would be 0 and take the thin pipe.
  return file.GetSize().GetLength() != 0 && file.GetSizeValue() < thinPipeThreshold;
}

// Picks the slot by the same test as ProcessJobRequest, so the answer holds for this list only;
// the other slot may be in a different state.
bool DownloadManager::ReadyForJobRequest(const DownloadList& list) const {
  return (UsesThinPipe(list) ? thinPipe : normal) == nullptr;
}

JobThread* DownloadManager::Job(const std::unique_ptr<ThreadableRef>& slot) {
  // The cast holds because ProcessJobRequest puts nothing but a JobThread into a slot.
  return slot ? static_cast<JobThread*>(slot->GetThreadable()) : nullptr;
}

// The job's folder and cancel state are read before the reset, since the job may go away with the
// slot's reference.
void DownloadManager::Release(std::unique_ptr<ThreadableRef>& slot) {
  JobThread* job = Job(slot);
  // A job cancelled after its last stop check ended normally and kept its folder.
  if (job != nullptr && job->CancelRequested() && slot->GetFinished()) DeleteFolderQuietly(job->GetJobFolder());
  slot.reset();
}

// The order of the checks decides the answer. A job still in its slot wins over its files, even
// when finished, until DoWork collects it; then come success, failure and the retry wait.
DownloadManager::Status DownloadManager::DownloadStatus(unsigned long actionId, const Stringy& group,
                                                        unsigned long& retryWait) const {
  if (configurationError) return ConfigurationError;
  if (actionId == 0) return JobFailed;
  for (const auto* slot : {&normal, &thinPipe}) {
    const JobThread* job = Job(*slot);
    if (job != nullptr && job->GetID() == actionId) return JobInProgress;
  }
  FileLocation folder;
  try {
    folder = JobFolder(actionId, group);
  } catch (const BadFileNameError&) {
    return ConfigurationError;
  }
  FileItem success;
  // A success file of any other length does not count, and the later checks decide.
  if (success.TryToGet(FileLocation(folder, cSuccessFileName)) && success.IsFile() && success.Length() == 1)
    return JobReady;
  if (FileItem::Exists(FileLocation(folder, cFailedFileName))) return JobFailed;
  JobRetryState retry(folder);
  unsigned long wait = 0;
  if (!retry.TimeToRetry(JobThread::GetRetryIntervalMinutes(), wait)) {
    retryWait = wait;
    return JobWaitingForRetry;
  }
  // NoJob promises one free slot, not the one a given list needs, so ProcessJobRequest can still
  // answer Busy.
  if (thinPipe != nullptr && normal != nullptr) return Busy;
  return NoJob;
}

DownloadManager::Status DownloadManager::ProcessJobRequest(unsigned long actionId, const Stringy& group,
                                                           const DownloadList& list,
                                                           const DownloadConfiguration& configuration) {
  // A reference, so the job created below lands in the chosen member itself.
  std::unique_ptr<ThreadableRef>& slot = UsesThinPipe(list) ? thinPipe : normal;
  if (slot != nullptr) return Busy;
  if (configurationError) return ConfigurationError;
  FileLocation folder;
  try {
    // The group folder is made first because each call creates a single level.
    if (group.GetLength() != 0)
      FileUtilities::ForceDirectoryExistence(MakeCheckedFileLocation(storage, ConstData(group)));
    folder = JobFolder(actionId, group);
    FileUtilities::ForceDirectoryExistence(folder);
    // The last step that can throw, so on an error the slot ends up empty and can take another
    // request.
    slot = std::make_unique<ThreadableRef>(new JobThread(actionId, list, folder, configuration));
  } catch (...) {
    slot.reset();
    return ConfigurationError;
  }
  slot->Run();
  if (!slot->GetThreadable()->GetStarted()) {
    // Left as it is the job would be in progress for ever: it ends now, failed, and is
    // collected as any finished job.
    JobThread::WriteFailedFile(folder, cThreadNotStartedText);
    slot->ThreadFinished();
  }
  return JobInProgress;
}

bool DownloadManager::MoveFiles(unsigned long actionId, const Stringy& group, const FileLocation& destination,
                                const DownloadList& list) {
  FileLocation folder;
  try {
    folder = JobFolder(actionId, group);
  } catch (const BadFileNameError&) {
    return false;
  }
  bool moved = true;
  try {
    FileUtilities::ForceDirectoryExistence(destination);
    // Record 0 is the file "1" in the job folder. The first failure ends the loop: files already
    // moved stay at the destination, and the rest go with the folder.
    for (unsigned long i = 0; i < list.GetCount(); ++i) {
      const FileLocation url = MakeFileLocation(list.GetDownloadFileInfo(i).GetUrl().GetText());
      // The name comes from the action: "http://h/" or "http://h/.." must not name the
      // destination folder or its parent.
      const FileLocation target = MakeCheckedFileLocation(destination, url.Name());
      FileUtilities::ForceMoveFile(FileLocation(folder, Decimal(i + 1).GetText()), target);
    }
  } catch (...) {
    moved = false;
  }
  DeleteFolderQuietly(folder);
  return moved;
}

void DownloadManager::DoWork(unsigned long& actionId, const Stringy&) {
  actionId = 0;
  for (auto* slot : {&thinPipe, &normal}) {
    if (*slot == nullptr || !(*slot)->GetFinished()) continue;
    // Taken before Release, which empties the slot. One job per call, so that each id reaches the
    // caller; a second finished job waits for the next call.
    actionId = Job(*slot)->GetID();
    Release(*slot);
    return;
  }
}

// With a job in a slot this only leaves a request; the slot stays taken until DoWork collects the
// job, and Release then removes the folder. Without one, the folder left by an earlier job goes at
// once.
void DownloadManager::Cancel(unsigned long actionId, const Stringy& group) {
  for (auto* slot : {&normal, &thinPipe}) {
    JobThread* job = Job(*slot);
    if (job == nullptr || job->GetID() != actionId) continue;
    job->Cancel();
    // A finished job no longer looks at the request; its "0" would otherwise answer
    // JobReady once it is collected.
    if ((*slot)->GetFinished()) DeleteFolderQuietly(job->GetJobFolder());
    return;
  }
  try {
    DeleteFolderQuietly(JobFolder(actionId, group));
  } catch (const BadFileNameError&) {
    // No such folder can exist.
  }
}

void DownloadManager::Pause() {
  for (auto* slot : {&normal, &thinPipe})
    if (JobThread* job = Job(*slot)) job->Pause();
}

void DownloadManager::Reset() {
  // Ids of the jobs dropped below, as folder names. The sweep spares second-level folders with
  // these names, whatever their group.
  std::set<std::string> running;
  for (auto* slot : {&normal, &thinPipe}) {
    JobThread* job = Job(*slot);
    if (job == nullptr) continue;
    running.insert(Decimal(job->GetID()).GetText());
    job->Cancel();
    // Empties the slot without asking whether the job has finished, so DoWork will not report its
    // id.
    slot->reset();
  }
  if (storage.IsEmpty()) return;
  for (const auto& entry : SortedEntries(storage.FullPathName())) {
    if (!IsRealFolder(entry)) {
      DeleteEntry(entry);
      continue;
    }
    bool kept = false;
    for (const auto& inner : SortedEntries(entry.path().string())) {
      if (!IsRealFolder(inner)) {
        DeleteEntry(inner);
      } else if (running.count(inner.path().filename().string()) != 0) {
        kept = true;
      } else {
        DeleteFolderQuietly(FileLocation(inner.path().string().c_str()));
      }
    }
    // Deleting the outer folder would take the spared one with it.
    if (!kept) DeleteFolderQuietly(FileLocation(entry.path().string().c_str()));
  }
}
