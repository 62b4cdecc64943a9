// The commands that reach past the site folder: sites subscribed and removed,
// gathering, evaluation and the gather schedule steered, the relay and the clock asked
// for anew, and inspector libraries replaced through the module stage folder.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "ArchiveManager/ArchiveManager.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionShellCommand.h"
#include "VYRClient/Actions/ModuleReceiver.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdvicePool/AdvicePool.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Log/LogMessage.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/ServerExchange/RegistrationManager.h"
#include "VYRClient/ServerExchange/ReportManager.h"
#include "VYRClient/ServiceLoop/Startup.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/Subscriptions/ActionSite.h"

namespace {

// Returns a writable copy because ArgParser cuts words in place. The extra byte carries the
// terminating NUL across, and words taken from the copy are valid only while the returned pointer
// lives.
std::unique_ptr<char[]> Copy(const Stringy& text) {
  std::unique_ptr<char[]> copy(new char[text.GetLength() + 1]);
  std::memcpy(copy.get(), text.GetText(), text.GetLength() + 1);
  return copy;
}

// Compares addresses only, so the pointer need not refer to a live site for the answer to be
// right.
bool InSiteList(const Site* site) {
  for (SiteLoop loop; loop.Unfinished(); ++loop)
    if (loop.Current() == site) return true;
  return false;
}

// Letter case is ignored, so a mark is still recognised if its prefix was written in another case.
bool IsDeletionMark(const char* name) {
  const char* prefix = StoragePath::cRESERVED_DELETE_PREFIX;
  return strncasecmp(name, prefix, std::strlen(prefix)) == 0;
}

// A module's name from an action, joined to a folder only as a plain, unreserved name.
FileLocation ModuleLocation(const FileLocation& folder, const char* name) {
  // A missing, empty or reserved name ends in BadFileNameError rather than a location, so callers
  // build the location inside a try block and log the failure there.
  if (name == nullptr || *name == 0 || StoragePath::IsReservedName(name)) throw BadFileNameError();
  return MakeCheckedFileLocation(folder, name);
}

// The bare module name is checked before the prefix is joined. CommitModulesCommand later strips
// the same prefix to get the module's name back, so both must use the same constant.
FileLocation DeletionMarkLocation(const FileLocation& stage, const char* name) {
  if (name == nullptr || *name == 0 || StoragePath::IsReservedName(name)) throw BadFileNameError();
  Stringy mark(StoragePath::cRESERVED_DELETE_PREFIX);
  mark += name;
  return MakeCheckedFileLocation(stage, mark.GetText());
}

// The text after the last "/", or the whole word.
const char* BaseName(const char* path) {
  // For example "/tmp/a.so" gives "a.so", while "/tmp/" gives an empty name, which ModuleLocation
  // refuses. The result points into path.
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

// Cuts the interpreter loose from a site about to be removed. The message id is saved first, while
// adviceIndex still points at it; an index outside the list gives 0. With the folders emptied and
// originSite null, later commands that need them fail instead of using the old site.
void ActionShellCommand::ForgetOriginSite() {
  const AdviceList& list = AdviceList::TheAdviceList();
  loggedId = adviceIndex < list.Count() ? list[adviceIndex].id : 0;
  idForgotten = true;
  // The message left the list with its site: relevance of later lines sees no message
  // rather than whichever took its place.
  adviceIndex = AdviceList::cNoIndex;
  originSite = nullptr;
  notationFolder = Stringy();
  siteFolder = Stringy();
}

bool ActionShellCommand::SubscribeCommand() {
  // Only the master action site adds sites.
  if (originSite == nullptr || !originSite->IsMasterActionSite() || originSite->IsOperatorSite()) return false;
  Stringy substituted;
  if (!Substitute(substituted)) return false;
  Stringy path;
  // Drops every double quote, not just an enclosing pair, because the whole argument is taken as
  // one path and may hold spaces.
  for (unsigned long i = 0; i < substituted.GetLength(); ++i)
    if (substituted[i] != '"') path += substituted[i];
  Site* added = nullptr;
  try {
    const FileLocation location(path.GetText());
    // An empty path or an absent file leaves added null and is reported below as not found, while
    // an exception from any of these steps is reported as a failed read.
    if (path.GetLength() > 0 && FileItem::Exists(location)) added = AddSiteFromMasthead(location, false);
  } catch (...) {
    LogEchoFailure("Failed reading masthead", substituted);
    return false;
  }
  if (added == nullptr) {
    LogEchoFailure("Masthead not found", substituted);
    return false;
  }
  // Subscribing only queues the work: the site is marked, given its follow-up for after the
  // gather, and the pending flag is raised. No gathering happens in this command.
  added->MarkForAutomaticGather();
  added->SetActionAfterGather(cGatherAfterActionFastRestart);
  ControlManager::The().SetGatherSelectedPending(true);
  LogEchoSuccess(substituted);
  return true;
}

bool ActionShellCommand::UnsubscribeCommand() {
  if (originSite != nullptr && originSite->IsAnyActionSite()) {
    LogEchoFailure("Cannot unsubscribe from action site", argument);
    return false;
  }
  if (originSite == nullptr || !InSiteList(originSite)) {
    LogEchoFailure("Site not found", argument);
    return false;
  }
  // Taken as a reference now because ForgetOriginSite sets originSite to null before the removal
  // needs the site.
  Site& site = *originSite;
  AdvicePool& pool = AdvicePool::TheAdvicePool();
  // Idle work in the pool is stopped while the site is taken out, and every way out from here,
  // including an exception, must start it again.
  pool.StopIdle();
  try {
    // The report and the log entry both use the site, so they have to come before DeleteSite.
    ReportManager::The().UnsubscribeSite(&site);
    LogMessage::SiteUnsubscribe(site);
    // From here on nothing of the interpreter may reach the site, whatever the removal
    // leaves.
    ForgetOriginSite();
    AdvicePool::DeleteSite(site);
    pool.siteAdded = true;
  } catch (...) {
    pool.StartIdle();
    throw;
  }
  pool.StartIdle();
  return true;
}

bool ActionShellCommand::SiteForceEvaluationCommand() {
  if (originSite == nullptr || !InSiteList(originSite)) {
    LogEchoFailure("Site not found", argument);
    return false;
  }
  // Only raises a flag on each of the site's message files; no relevance is evaluated here.
  for (MessageFileLoop loop(originSite); loop.Unfinished(); ++loop) loop.Current()->resetPeriod = true;
  LogEchoSuccess(argument);
  return true;
}

// Serves four commands, told apart by the code that the parser left. Only the seconds form reads
// the argument.
bool ActionShellCommand::GatherScheduleCommand() {
  if (originSite == nullptr) {
    LogEchoFailure("Site not found", argument);
    return false;
  }
  switch (code) {
    case cSiteGatherSchedulePublisherCommand:
      originSite->SetScheduleOption(cSchedulePublisherRepeat);
      break;
    case cSiteGatherScheduleManualCommand:
      originSite->SetScheduleOption(cScheduleManual);
      break;
    case cSiteGatherScheduleDisableCommand:
      originSite->SetScheduleOption(cScheduleDisabled);
      break;
    default: {
      const long long seconds = std::atoll(argument.GetText());
      // A value at or above the limit leaves the present schedule as it was, yet the command still
      // counts as done. An argument of "3600" selects the custom repeat and stores 3600.
      if (seconds >= cLargestRepeatSeconds) break;
      originSite->SetScheduleOption(cScheduleCustomRepeat);
      originSite->SetUserRepeat(static_cast<uint32_t>(static_cast<unsigned long long>(seconds)));
      break;
    }
  }
  return true;
}

// ArchiveNow answers null on success and otherwise the reason text, which goes to the log as it
// is.
bool ActionShellCommand::ArchiveNowCommand() {
  const char* refusal = nullptr;
  try {
    refusal = ArchiveManager::The().ArchiveNow(OptionsManager::The().ComputerId());
  } catch (...) {
    // Without an upload buffer there is nothing to build the archive in.
    refusal = ArchiveManager::cBuildFailed;
  }
  if (refusal != nullptr) {
    LogEchoFailure(refusal, argument);
    return false;
  }
  LogEchoSuccess(argument);
  return true;
}

// Deletes nothing itself: it leaves an empty file in the stage folder whose name is the prefix
// plus the module's name. CommitModulesCommand acts on that mark. Only the first word of the
// argument is used.
bool ActionShellCommand::ModuleDeleteCommand() {
  Stringy substituted;
  if (!Substitute(substituted)) return false;
  std::unique_ptr<char[]> words = Copy(substituted);
  const char* name = argParser.GetFirstArg(words.get(), false);
  try {
    const FileLocation module = ModuleLocation(StoragePath::GetInspectLocation(), name);
    if (!FileItem::Exists(module)) throw BadFileNameError();
    const FileLocation& stage = StoragePath::GetModuleStageLocation();
    FileUtilities::ForceDirectoryExistence(stage);
    const FileLocation mark = DeletionMarkLocation(stage, name);
    // A mark left by an earlier delete of the same module is removed first, so repeating the
    // command before a commit creates the file anew.
    FileUtilities::ForceNonexistence(mark);
    FileWritingPath file(mark, FileWritingPath::OpenNewFile(), AdviceFileTypes::Miscellany());
    // Closed inside the try so that an error raised by Close is logged as a failed stage write.
    file.Close();
  } catch (...) {
    LogEchoFailure("Failed writing to stage file", substituted);
    return false;
  }
  LogEchoSuccess(substituted);
  return true;
}

bool ActionShellCommand::ModuleAddCommand() {
  Stringy substituted;
  if (!Substitute(substituted)) return false;
  std::unique_ptr<char[]> words = Copy(substituted);
  const char* path = argParser.GetFirstArg(words.get(), false);
  if (path == nullptr || !FileItem::Exists(FileLocation(path))) {
    LogEchoFailure("New module not found", substituted);
    return false;
  }
  const char* baseName = BaseName(path);
  const FileLocation& stage = StoragePath::GetModuleStageLocation();
  try {
    const FileLocation installed = ModuleLocation(StoragePath::GetInspectLocation(), baseName);
    // An installed module can be replaced only after a delete command has staged its mark; without
    // the mark the script stops here. A module that is not installed needs none.
    if (FileItem::Exists(installed) && !FileItem::Exists(DeletionMarkLocation(stage, baseName))) {
      LogEchoFailure("Stage file should already exist", substituted);
      return false;
    }
  } catch (...) {
    LogEchoFailure("Failed creating stage file", substituted);
    return false;
  }
  bool staged = false;
  try {
    FileUtilities::ForceDirectoryExistence(stage);
    // The notation folder supplies the temporary file's place. It is empty once ForgetOriginSite
    // has run, and staged then stays false and the command fails.
    if (notationFolder.GetLength() > 0)
      staged =
          NewModule(FileLocation(path), stage, StoragePath::MakeTempFileLocation(notationFolder.GetText(), baseName));
  } catch (...) {
    staged = false;
  }
  if (!staged) {
    LogEchoFailure("Failed creating stage file", substituted);
    return false;
  }
  LogEchoSuccess(substituted);
  return true;
}

bool ActionShellCommand::CommitModulesCommand() {
  const FileLocation& stage = StoragePath::GetModuleStageLocation();
  const FileLocation& inspectors = StoragePath::GetInspectLocation();
  const bool staged = FileItem::Exists(stage);
  // Every library is checked before any is unloaded, so a bad one changes nothing.
  if (staged) {
    for (FileLoop loop(stage); loop.Unfinished(); ++loop) {
      // Subfolders and deletion marks are not libraries, so they skip the compatibility check.
      if (!loop.Item().IsFile() || IsDeletionMark(loop.Item().Name())) continue;
      Stringy name;
      if (!IsCompatibleInspector(loop.Current(), name, EngineInspectorInterfaceRange)) {
        Stringy detail("Incompatible module '");
        detail += name;
        detail += "'";
        LogEchoFailure(detail.GetText(), argument);
        return false;
      }
    }
  }
  // The libraries are let go before their files are deleted or overwritten below.
  if (!UnloadInspectors()) return false;
  LogEcho("", Stringy(""));
  if (staged) {
    const size_t prefixLength = std::strlen(StoragePath::cRESERVED_DELETE_PREFIX);
    // Deletions run before additions. A replaced module has both a mark and a new file in the
    // stage, and the other order would delete the copy just installed.
    for (FileLoop loop(stage); loop.Unfinished(); ++loop) {
      const char* name = loop.Item().Name();
      if (!loop.Item().IsFile() || !IsDeletionMark(name)) continue;
      const char* module = name + prefixLength;
      Stringy line;
      // A failure on one module is logged and the loop goes on, so the inspectors are loaded again
      // below whatever happened to single files.
      try {
        FileUtilities::ForceNonexistence(ModuleLocation(inspectors, module));
        line = "  deleted module ";
      } catch (...) {
        line = "  failed to deleted module ";
      }
      line += module;
      LogLine(line);
    }
    for (FileLoop loop(stage); loop.Unfinished(); ++loop) {
      const char* name = loop.Item().Name();
      if (!loop.Item().IsFile() || IsDeletionMark(name)) continue;
      Stringy line;
      try {
        FileUtilities::ForceCopyFile(loop.Current(), ModuleLocation(inspectors, name));
        line = "  added module ";
      } catch (...) {
        line = "  failed to add module ";
      }
      line += name;
      LogLine(line);
    }
  }
  const bool loaded = LoadInspectors(EngineInspectorInterfaceRange);
  // The result is tested twice because the fingerprints must be invalidated even when loading
  // failed: the set of inspectors has changed either way.
  if (!loaded) LogEchoFailure("Inspector load failed", argument);
  // Every relevance result is evaluated afresh with the new inspectors.
  AdviceList::TheAdviceList().InvalidateFingerprints();
  if (!loaded) return false;
  LogEchoSuccess(argument);
  return true;
}
