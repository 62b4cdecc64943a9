/*
 * Carries the upload worker through configure, resume and pause as registration changes. The loop
 * state holds both the worker and the parent relay URL last handed to it, and comparing that URL
 * with the current one reveals a change. Settings are applied only while the worker is paused, so
 * new values reach a running worker through a pause followed by an upkeep pass.
 */
#include "VYRClient/ServiceLoop/UploadUpkeep.h"

#include "Platform/Universe/Configuration/ConfigurationNumber.h"
#include "Platform/Universe/Configuration/ConfigurationString.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/ServerExchange/RegistrationManager.h"
#include "VYRClient/Settings/OptionsManager.h"

namespace {

constexpr const char* cSettingsPart1 = "VYRClient";
constexpr const char* cSettingsPart2 = "UploadManager";
constexpr const char* cBufferFolderName = "Upload";  // below the global data folder

// Both starting and upkeep ask this before resuming; the server's compatibility is consulted only
// for a registered agent.
bool UploadsWanted() {
  return !ControlManager::The().IsUnregistered() && RegistrationManager::The().IsUploadCompatible();
}

Stringy UploadParentRelay() {
  Stringy url;
  OptionsManager::The().BuildUploadParentRelay(url);
  return url;
}

uint32_t Number(const char* name, uint32_t defaultValue) {
  return ConfigurationNumber(cClientSettingType, cSettingsPart1, cSettingsPart2, name, defaultValue).value;
}

}  // namespace

void ConfigureUploadManager(UploadManager* worker) {
  // A running worker keeps its old settings, so callers must configure before they resume.
  if (worker == nullptr || !worker->Paused()) return;
  const ConfigurationString path(cClientSettingType, cSettingsPart1, cSettingsPart2, "ParentURL",
                                 UploadManager::cDefaultUploadPath);
  worker->SetParentURL(path.value.GetText());
  worker->SetChunkSize(Number("ChunkSize", UploadManager::cDefaultChunkBytes));
  worker->SetThrottleKBPS(Number("ThrottleKBPS", 0));
  worker->SetCleanupHours(Number("CleanupHours", UploadManager::cDefaultCleanupHours));
  // The archive manager fills the folder this setting names, so the worker reads it too.
  const FileLocation buffer(StoragePath::GetGlobalLocation(), cBufferFolderName);
  // The computed folder is only the default; a configured BufferDirectory replaces it.
  const ConfigurationString folder(cClientSettingType, cSettingsPart1, cSettingsPart2, "BufferDirectory",
                                   buffer.FullPathName());
  worker->SetBufferDirectory(folder.value.GetText());
}

void StartUploadWorker(ServiceLoopState& loop) {
  loop.uploads = std::make_unique<UploadManager>("", true);
  ConfigureUploadManager(loop.uploads.get());
  // Leaving here keeps the worker configured but paused, with no relay URL recorded;
  // KeepUploadWorker can resume it once uploads are wanted.
  if (!UploadsWanted()) return;
  loop.uploadParentURL = UploadParentRelay();
  loop.uploads->SetParentRelayURL(loop.uploadParentURL.GetText());
  loop.uploads->Resume(cUploadResumeSeconds);
}

void KeepUploadWorker(ServiceLoopState& loop) {
  if (loop.uploads == nullptr || !loop.uploads->Paused() || !UploadsWanted()) return;
  const Stringy url = UploadParentRelay();
  // The URL is recorded together with handing it over, so the stored copy matches what the worker
  // was given.
  if (url.Compare(loop.uploadParentURL) != 0) {
    loop.uploadParentURL = url;
    loop.uploads->SetParentRelayURL(url.GetText());
  }
  // The settings are read again before each resume, even when the URL is unchanged.
  ConfigureUploadManager(loop.uploads.get());
  loop.uploads->Resume(cUploadResumeSeconds);
}

void PauseUploadWorkerForServer(ServiceLoopState& loop) {
  if (loop.uploads == nullptr || loop.uploads->Paused()) return;
  const Stringy url = UploadParentRelay();
  // The new URL is deliberately not stored here. If the relay goes from A to B, the worker pauses
  // while A stays recorded, so KeepUploadWorker still sees the difference, hands over B and
  // resumes.
  if (ControlManager::The().IsUnregistered() || url.Compare(loop.uploadParentURL) != 0 ||
      !RegistrationManager::The().IsUploadCompatible())
    loop.uploads->Pause(cUploadPauseSeconds);
}
