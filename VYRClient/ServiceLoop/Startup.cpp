#include "VYRClient/ServiceLoop/Startup.h"

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveManager/ArchiveManager.h"
#include "DownloadManager/DownloadManager.h"
#include "DownloadManager/HttpRestartableHandler.h"
#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/EvaluatorInterface/LibraryFile.h"
#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/FileList/FileListMaker.h"
#include "Platform/FileList/ReadFileList.h"
#include "Platform/Masthead/Masthead.h"
#include "Platform/Masthead/MastheadErrors.h"
#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/System/ProcessTable.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/OpenSSL/X509RevocationStore.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/Actions/RestartShutdown.h"
#include "VYRClient/Subscriptions/ActionSite.h"
#include "VYRClient/AdvicePool/AdvicePool.h"
#include "VYRClient/Process/AgentProcess.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/ServiceLoop/EvaluationManager.h"
#include "VYRClient/ServiceLoop/GatherManager.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Process/MemoryFullError.h"
#include "VYRClient/Message/MessageCache.h"
#include "VYRClient/Notation/Notation.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/ServerExchange/RegistrationManager.h"
#include "VYRClient/Process/SingleInstance.h"
#include "VYRClient/Process/SystemRequirements.h"
#include "VYRClient/Process/ThreadKiller.h"

VerRange EngineInspectorInterfaceRange;

namespace {

// Entries before this index of the library list are the host's and the engine's.
constexpr uint32_t cFirstInspectorEntry = 2;
// The download manager's storage folder, inside the global folder.
constexpr char cDownloadFolderName[] = "__Download";

// The process's revocation store, from the middle of start-up to the first step of
// shut-down.
std::unique_ptr<PersistentX509RevocationStore>& HeldRevocationStore() {
  static std::unique_ptr<PersistentX509RevocationStore> store;
  return store;
}

// The name a site map had when start-up listed it, with its locator.
struct ListedSite {
  Stringy name;
  URL locator;
};

// A start-up failure, after its trace event: one line, the fixed text and what is
// missing or wrong in parentheses, on standard error (a detached agent hands it to the
// command that started it) and in the client log where that may be written.
void TellStartupFailure(const char* text, const FileLocation& where, bool toClientLog) {
  const std::string line = std::string(text) + " (" + where.FullPathName() + ")";
  NoteStartupMessage((line + "\n").c_str());
  if (!toClientLog) return;
  try {
    Log::Write(nullptr, nullptr, Stringy(line.c_str()));  // the trace has its event already
  } catch (...) {
  }
}

constexpr const char* cNoStorageRootText = "The storage root is not a folder.";
constexpr const char* cMissingEngineText = "A Vantir component (Engine.dll) is missing.";
constexpr const char* cIncompatibleEngineText = "A Vantir component (Engine.dll) is incompatible or damaged.";
constexpr const char* cStorageCreationText = "Cannot create local working directory.";
constexpr const char* cActionMastheadText = "Failed to load action site masthead.";
constexpr const char* cActionSiteText = "FailedToLoadActionSite";

bool EngineIsCompatible(const FileLocation& engine, Stringy& moduleName) {
  LibraryFile file;
  VerRange evaluator, host;
  if (!file.Open(engine, 1)) return false;
  if (!VerRange::GetVersionRanges(file.LoadPath(), "EvaluatorRange", evaluator, "LanguageRegistrationRange",
                                  EngineInspectorInterfaceRange, moduleName))
    return false;
  if (!moduleName.EqualIgnoringCase(Stringy(StoragePath::cRESERVED_FILENAME_ENGINE))) return false;
  if (!VerRange::TextToVerRange(cHostEvaluatorRange, host)) return false;
  return host.Overlaps(evaluator);
}

// The action site, from disk when a site map has the masthead's gather URL,
// else made from the masthead file. `storedMastheadMissing` tells whether its stored
// masthead had to be put back first.
Site* EstablishActionSite(const FileLocation& mastheadFile, const Masthead& masthead, bool& storedMastheadMissing) {
  storedMastheadMissing = false;
  const SiteMap* map = SiteMapHolder::SearchForSiteLocator(masthead.gatherURL);
  if (map == nullptr) return AddSiteFromMasthead(mastheadFile, true);
  // A site whose stored masthead was lost (a crash, a hand) cannot load without one:
  // the configured masthead goes in, and is then judged as a changed one.
  const FileLocation stored = StoragePath::SiteMastheadLocation(map->folder);
  FileItem item;
  if (!item.TryToGet(stored)) {
    storedMastheadMissing = true;
    FileUtilities::ForceCopyFile(mastheadFile, stored);
  }
  Site* site = Site::Load(map->name, nullptr);
  if (site != nullptr) TransferActionSiteOptions(masthead);
  return site;
}

// Every other site. A site that fails to load is reported and left on disk.
void LoadOtherSites(Site& actionSite) {
  std::vector<ListedSite> listed;
  for (const SiteMap* map = SiteMapHolder::GetSiteMapList(); map != nullptr; map = map->next)
    if (!(map->locator == actionSite.gatherURL)) listed.push_back({map->name, map->locator});

  ControlManager& control = ControlManager::The();
  OptionsManager& options = OptionsManager::The();
  for (const ListedSite& entry : listed) {
    try {
      Site* site = Site::Load(entry.name, &actionSite);
      if (site == nullptr) {
        EMsg::FailedToLoadSite(entry.name, entry.locator);
        continue;
      }
      if (!site->IsOperatorSite() && site->mastheadType == cActionSiteMasthead) {
        // Left behind by an action site of another URL: this agent starts over.
        Site::DeleteSite(*site);
        control.SetClientResetPending(true);
        control.ForceRegister();
        options.SetComputerId(0);
        options.SetRegistrationCount(0);
        Log::MakeEntry("Old action site url mismatch, starting client reset");
      }
    } catch (const MastheadNotRelevant&) {
      EMsg::MastheadNotRelevant(entry.name, entry.locator);
    } catch (...) {
      EMsg::FailedToLoadSite(entry.name, entry.locator);
    }
  }
}

// A configured masthead other than the stored one replaces it when its keys
// still validate the site's file list; otherwise the client is reset.
void CompareActionSiteMasthead(const FileLocation& mastheadFile, Site& site, bool storedMastheadMissing) {
  const FileLocation stored = StoragePath::SiteMastheadLocation(site.siteFolder);
  if (!storedMastheadMissing && FileUtilities::SameFileContent(stored, mastheadFile)) {
    // A crash between the two copies of a replacement left the twin behind; the stored
    // masthead was judged already, so the twin just follows it.
    const FileLocation twin = StoragePath::SiteAlternateMastheadLocation(site.siteFolder);
    if (!FileUtilities::SameFileContent(twin, mastheadFile)) FileUtilities::ForceCopyFile(mastheadFile, twin);
    return;
  }
  EMsg::DebugMessage("Action site masthead changed");
  // The list the last gather kept lies in the site's data folder.
  if (ValidFileList(mastheadFile, StoragePath::SiteFileList(site.dataFolder))) {
    EMsg::DebugMessage("Action site masthead keys are compatible");
    CopyMastheadIntoSite(mastheadFile, site);
    return;
  }
  Log::MakeEntry("Action site masthead keys are not compatible, starting client reset");
  ControlManager::The().SetClientResetPending(true);
  OptionsManager& options = OptionsManager::The();
  options.SetComputerId(0);
  options.SetRegistrationCount(0);
}

bool StartUp() {
  // Without its root the lock file cannot be made: say which folder is missing. No
  // client log: there is none without a root.
  const FileLocation& root = StoragePath::GetStorageLocation();
  FileItem rootItem;
  if (!rootItem.TryToGet(root) || !rootItem.IsDirectory()) {
    EMsg::DebugMessage((std::string(cNoStorageRootText) + " (" + root.FullPathName() + ")").c_str());
    TellStartupFailure(cNoStorageRootText, root, false);
    return false;
  }
  if (!IsOnlyInstance()) return false;
  SetNewHandler();
  // Before any site exists: what a site cannot remove goes to the debug trace.
  Site::problemTrace = EMsg::DebugMessage;
  FileListEntryMaker::trace = EMsg::DebugMessage;
  if (!HasMinimumSystemRequirements()) {
    EMsg::MinimumSystemRequirements();
    return false;
  }
  AddApplicationToModuleList();

  const FileLocation& engine = StoragePath::GetEngineLocation();
  FileItem engineItem;
  if (!engineItem.TryToGet(engine)) {
    EMsg::MissingEngine(engine.FullPathName());
    TellStartupFailure(cMissingEngineText, engine, true);
    return false;
  }
  Stringy moduleName;
  if (!EngineIsCompatible(engine, moduleName) || !RawInspectorEvaluator::LoadEngine(engine, moduleName)) {
    EMsg::IncompatibleEngine(engine.FullPathName());
    TellStartupFailure(cIncompatibleEngineText, engine, true);
    return false;
  }
  EMsg::SetStateRunning();

  if (!StoragePath::Create()) {
    const FileLocation data(root, StoragePath::cRESERVED_DIRECTORY_DATA);
    EMsg::StorageCreationError(data.FullPathName());
    TellStartupFailure(cStorageCreationText, data, false);
    return false;
  }
  OptionsManager& options = OptionsManager::The();
  options.TransferOldActionLock();
  LoadInspectors(EngineInspectorInterfaceRange);
  HeldRevocationStore() = std::make_unique<PersistentX509RevocationStore>(options.GetRevocationLocation());
  SiteMapHolder::FindAll(true, nullptr, EMsg::MessageLoadSiteFailed);

  const FileLocation mastheadFile = options.ActionMasthead();
  Masthead masthead;
  try {
    if (!LoadActionSiteMasthead(masthead, mastheadFile)) {
      EMsg::DebugMessage("Failed to load action site masthead.");
      EMsg::FailedToLoadActionSite(mastheadFile.FullPathName());
      TellStartupFailure(cActionMastheadText, mastheadFile, true);
      return false;
    }
  } catch (...) {
    EMsg::DebugMessage("Unexpected error loading action site masthead.");
    EMsg::FailedToLoadActionSite(mastheadFile.FullPathName());
    TellStartupFailure(cActionMastheadText, mastheadFile, true);
    return false;
  }

  EMsg::DebugMessage("Adding sites");
  Site* actionSite = nullptr;
  bool storedMastheadMissing = false;
  try {
    actionSite = EstablishActionSite(mastheadFile, masthead, storedMastheadMissing);
  } catch (...) {
    EMsg::DebugMessage("Failed to add action site from masthead");
    TellStartupFailure(cActionSiteText, mastheadFile, true);
    return false;
  }
  if (actionSite == nullptr) {
    EMsg::FailedToLoadActionSite(mastheadFile.FullPathName());
    TellStartupFailure(cActionSiteText, mastheadFile, true);
    return false;
  }
  actionSite->SetMasterActionType();
  ActionManager::The().SetActionSite(actionSite);
  EMsg::DebugMessage("Adding sites in map");
  try {
    LoadOtherSites(*actionSite);
  } catch (...) {
    EMsg::DebugMessage("Unexpected error loading sites.");
    TellStartupFailure("Unexpected error loading sites.", StoragePath::GetDataLocation(), true);
    return false;
  }

  // A comparison that cannot be made leaves the stored masthead for the next start.
  try {
    CompareActionSiteMasthead(mastheadFile, *actionSite, storedMastheadMissing);
  } catch (...) {
  }

  ProcessTable& processes = ProcessTable::TheProcessTable();
  processes.RefreshConflictTable();
  processes.RefreshTrickleConflictTable();
  SelectDownloadModule();
  AdvicePool::TheAdvicePool().siteAdded = false;
  NotationCache::TheNotationCache();
  MessageCache::TheMessageCache();
  GatherManager::The();
  EvaluationManager::The();
  // Job folders lie below the global folder, so a job's result outlives the agent.
  DownloadManager::The().SetStoragePath(FileLocation(StoragePath::GetGlobalLocation(), cDownloadFolderName));
  // A stop of the agent ends the transfers in progress too.
  HttpRestartableHandler::SetStopByte(&ThreadKiller::m_kill);

  MastheadOperatorSetManager& operators = MastheadOperatorSetManager::The();
  operators.UpdateSet(mastheadFile, masthead);
  operators.ResolveOperatorSites(mastheadFile, actionSite->gatherURL);
  return true;
}

// One step of the shut-down: its debug line, then the step; a step that fails does not
// keep the later ones, the lock's release above all, from running.
template <class Step>
void ShutDownStep(const char* line, Step step) {
  if (line != nullptr) EMsg::DebugMessage(line);
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

bool Initialize() {
  bool running = false;
  try {
    running = StartUp();
  } catch (...) {
    ReportStartupOutcome(false);
    throw;
  }
  ReportStartupOutcome(running);
  return running;
}

void Uninitialize() {
  // A process refused the lock shares the storage root with the agent that holds it:
  // it must not write that agent's settings, sites or logs.
  if (!HoldsSingleInstanceLock()) {
    EMsg::DebugMessage("Uninitialize() without the single-instance lock: nothing to release");
    return;
  }
  // Its destruction writes the store's file.
  ShutDownStep(nullptr, [] { HeldRevocationStore().reset(); });
  ShutDownStep("StopActiveAction", [] { ActionManager::The().StopActiveAction(); });
  // A countdown cut short must not leave logins refused.
  ShutDownStep(nullptr, [] { RemoveOwnNoLoginFile(); });
  ShutDownStep("SaveChangedSites", [] { ControlManager::The().SaveChangedSites(); });
  ShutDownStep("AdvicePool::DestroyAll", [] {
    ActionManager::The().SetActionSite(nullptr);  // the pool destroys every site
    if (AdvicePool::Exists())
      AdvicePool::DestroyAll();
    else
      Site::DestroyAll();
  });
  ShutDownStep("SiteMapHolder::ReleaseAll", [] { SiteMapHolder::ReleaseAll(); });
  ShutDownStep("ProcessTable::TheProcessTable().ReleaseAll()", [] { ProcessTable::ReleaseAll(); });
  // Its destruction stores the clock shift: while the lock is still held.
  ShutDownStep(nullptr, [] { RegistrationManager::Destroy(); });
  ShutDownStep("Releasing Single Instance lock.", [] { ReleaseSingleInstanceLock(); });
  EMsg::DebugMessage("Uninitialize() complete");
}

PersistentX509RevocationStore* TheRevocationStore() { return HeldRevocationStore().get(); }

bool IsCompatibleInspector(const FileLocation& file, Stringy& moduleName, VerRange& range) {
  LibraryFile library;
  return IsCompatibleInspector(file, moduleName, range, library);
}

bool IsCompatibleInspector(const FileLocation& file, Stringy& moduleName, VerRange& range, LibraryFile& library) {
  FileItem item;
  if (!item.TryToGet(file) || !item.IsFile()) return false;
  VerRange context, language, host;
  // The agent runs as root: it parses a library only once the owner and mode check
  // passed, and from the descriptor that check opened.
  if (!library.OpenInspector(file, context, language, moduleName)) return false;
  if (!language.Overlaps(range)) return false;
  if (!VerRange::TextToVerRange(cHostContextRange, host)) return false;
  return host.Overlaps(context);
}

bool LoadInspectors(VerRange& range) {
  EMsg::DebugMessage("Loading Inspector Libraries");
  bool loaded = false;
  InspectorLibraryList& list = InspectorLibraryList::The();
  for (TypedFileLoop loop(StoragePath::GetInspectLocation(), AdviceFileTypes::Inspector()); loop.Unfinished(); ++loop) {
    if (!loop.Item().IsFile()) continue;
    const FileLocation& location = loop.Current();
    const char* path = location.FullPathName();
    Stringy moduleName;
    LibraryFile file;
    if (!IsCompatibleInspector(location, moduleName, range, file)) {
      if (file.IsOpen())
        EMsg::IncompatibleInspector(path);
      else {
        // The owner and mode check refused it: it was not read at all.
        std::fprintf(stderr, "%s: not owned by root or this user, or writable by others\n", path);
        EMsg::ErrorLoadingInspector(path);
      }
      continue;
    }
    if (!moduleName.EqualIgnoringCase(Stringy(location.Name()))) continue;
    if (list.Find(moduleName) != nullptr) continue;
    // What was checked and read is what is opened.
    void* handle = dlopen(file.LoadPath(), RTLD_NOW);
    if (handle == nullptr) {
      const Stringy text = file.LoaderMessage(dlerror());
      std::fprintf(stderr, "%s\n", text.GetText());
      EMsg::ErrorLoadingInspector(path);
      continue;
    }
    file.KeepForProcess();
    list.Append(handle, moduleName, location);
    EMsg::DebugMessage(path);
    loaded = true;
  }
  EMsg::DebugMessage("Done Loading Inspector Libraries");
  return loaded;
}

bool UnloadInspectors() {
  InspectorLibraryList& list = InspectorLibraryList::The();
  for (uint32_t i = list.Count(); i > cFirstInspectorEntry; --i) {
    void* handle = list[i - 1].handle;
    if (handle != nullptr && dlclose(handle) != 0) EMsg::DebugMessage("dlcose error while unloading inspectors");
  }
  list.ReleaseFrom(cFirstInspectorEntry);
  return true;
}

bool GetInspectorSystemData(InspectorSystemData* data) {
  if (data == nullptr) return false;
  data->pendingRestart = ActionManager::The().GetPendingRestart();
  data->actionLockController =
      static_cast<InspectorSystemData::ActionLockController>(OptionsManager::The().GetActionLockController());
  return true;
}

void ResetInterruptedAction(EvaluationState& state) {
  state.actionFlags &= static_cast<uint8_t>(~EvaluationState::cStopped);
  state.status = 0;
  state.endLine = state.scriptLine;
  state.endTime = Instant::Now();
  state.distributionStart = Instant();
}

void SelectDownloadModule() {}

void ResetStartupForTests() {
  ArchiveManager::ResetForTests();
  HeldRevocationStore().reset();
  EngineInspectorInterfaceRange = VerRange();
}
