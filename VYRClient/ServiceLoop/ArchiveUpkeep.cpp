/*
 * Gives the archive manager its buffer folder once and then one pass of work per service loop
 * pass. The folder comes from the client setting, with a path below the global data folder as the
 * default, and it must be set before the manager is first used.
 */
#include "VYRClient/ServiceLoop/ArchiveUpkeep.h"

#include "ArchiveManager/ArchiveManager.h"
#include "Platform/Universe/Configuration/ConfigurationString.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "VYRClient/Settings/OptionsManager.h"

namespace {

constexpr const char* cSettingsPart1 = "VYRClient";
constexpr const char* cSettingsPart2 = "UploadManager";
constexpr const char* cBufferFolderName = "Upload";  // below the global data folder

}  // namespace

void StartArchiveManager() {
  const FileLocation buffer(StoragePath::GetGlobalLocation(), cBufferFolderName);
  const ConfigurationString folder(cClientSettingType, cSettingsPart1, cSettingsPart2, "BufferDirectory",
                                   buffer.FullPathName());
  // Order matters: The() can throw ArchiveManagerNotConfigured, which KeepArchiveManager takes as
  // a pass with nothing to do.
  ArchiveManager::SetBufferDirectory(FileLocation(folder.value.GetText()));
  ArchiveManager::The();
}

void KeepArchiveManager(const ServiceLoopState& loop) {
  ArchiveManager* manager = nullptr;
  try {
    manager = &ArchiveManager::The();
  } catch (const ArchiveManagerNotConfigured&) {
    return;
  }
  const UploadManager* worker = loop.uploads.get();
  manager->DoWork(OptionsManager::The().ComputerId(), worker ? static_cast<long>(worker->LastResult()) : 0,
                  worker ? worker->Paused() : true);
}
