/*
 * Turns masthead files into sites and keeps the sites in step with them. A masthead is loaded, put
 * through the acceptance tests, and then either creates a site or updates the one found under its
 * gather URL or a retired one. The action site's masthead also feeds OptionsManager and the
 * operator set, and a change in that set removes and adds operator sites. A client reset deletes
 * all sites and rebuilds the action site from the configured masthead by the same path. The sites
 * share one global list, and ActionManager holds the action site, so the holder must be cleared
 * before that site is deleted.
 */
#include "VYRClient/Subscriptions/ActionSite.h"

#include "DownloadManager/DownloadManager.h"
#include "Platform/GuardReceiver/GuardReceiver.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/Actions/ActionShellCommand.h"
#include "VYRClient/Subscriptions/AddSite.h"
#include "VYRClient/Subscriptions/AdministratorSettingsList.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"
#include "VYRClient/AdvicePool/AdvicePool.h"
#include "VYRClient/Subscriptions/BuildOperatorGatherURL.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/ServerExchange/ReportManager.h"
#include "VYRClient/ServiceLoop/UIConnect.h"

namespace {

// The masthead's relevance judged on the agent's context; the guard, and with it its
// engine expression, goes as soon as the masthead is read.
void LoadJudged(Masthead& masthead, const FileLocation& file) {
  GuardReceiver guard(AdviceListReceiver::context);
  masthead.Load(file, file, guard);
}

// The first failing acceptance test's trace event; true when the masthead passes.
bool Accepted(const Masthead& masthead, bool testRelevance) {
  // The tests run in a fixed order and the first failure alone is traced. Relevance comes last and
  // can be left out, because an operator site's masthead is loaded without judging it.
  if (masthead.versionComparison != cMastheadVersionEqual) {
    EMsg::MastheadIncompatible();
    return false;
  }
  if (masthead.loadState == 0) {
    EMsg::MastheadIncompatible();
    return false;
  }
  // Loading never stops at this state (a signature that does not verify throws), but a
  // masthead in it is refused all the same.
  if (masthead.loadState == 1) {
    EMsg::MastheadInvalidSignature();
    return false;
  }
  if (masthead.gatherURL.Length() == 0) {
    EMsg::MastheadIncompatible();
    return false;
  }
  if (testRelevance && !masthead.relevant) {
    EMsg::MastheadNotRelevant();
    return false;
  }
  return true;
}

// The division drops fractions, so 1.5 seconds gives 1. Zero and negative intervals give 0; cast
// directly, a negative count would turn into a huge unsigned one.
unsigned long WholeSeconds(const TimeInterval& interval) {
  const int64_t seconds = interval / TimeInterval::Second();
  return seconds > 0 ? static_cast<unsigned long>(seconds) : 0;
}

Stringy TextOf(const URL& url) { return Stringy(url.TextWithFragment()); }

// The trace event of a failure while a site is made or updated.
void TraceCreationFailure() {
  // Rethrows the exception being handled to sort it by type, so this may be called only from
  // inside a catch block; elsewhere the bare throw would end the process.
  try {
    throw;
  } catch (const DiskFullError&) {
    EMsg::DiskFullError();
  } catch (const FileDiskFullError&) {
    EMsg::DiskFullError();
  } catch (const FilePermissionError&) {
    EMsg::FilePermissionError();
  } catch (const FileIOError&) {
    EMsg::FileIOError();
  } catch (const FormatError&) {
    EMsg::FormatError();
  } catch (...) {
    EMsg::UnexpectedError();
  }
}

// Removes the site a failed creation left under the gather URL, if any.
void DeleteHalfMadeSite(const URL& gatherURL) {
  // Nothing is found when creation failed before the site was listed, and then there is nothing to
  // undo.
  Site* made = Site::FindSite(gatherURL);
  if (made != nullptr) AdvicePool::DeleteSite(*made);
}

// The configured masthead's options, and the operator sites when its operators changed.
void TakeActionSiteMasthead(const FileLocation& file, const Masthead& masthead, const Site& site) {
  TransferActionSiteOptions(masthead);
  MastheadOperatorSetManager& operators = MastheadOperatorSetManager::The();
  // UpdateSet reports whether the set differs from the one held, so an unchanged masthead leaves
  // the operator sites alone.
  if (operators.UpdateSet(file, masthead)) operators.ResolveOperatorSites(file, site.gatherURL);
}

Site* AddNewSite(const FileLocation& file, const Masthead& masthead, bool actionMasthead) {
  // A reset passes this test because PerformClientReset clears the held action site first.
  if (masthead.type == cActionSiteMasthead && ActionManager::The().GetActionSite() != nullptr) {
    // There is only one master action site.
    EMsg::ReplaceMastheadFailed();
    return nullptr;
  }
  try {
    Site* site = AddSite(masthead).GetSite();
    if (site == nullptr) return nullptr;
    CopyMastheadIntoSite(file, *site);
    site->SetPublisherRepeat(WholeSeconds(masthead.updateFrequency));
    AdvicePool::TheAdvicePool().siteAdded = true;
    UIConnect::NewSite(*site);
    // Still inside the try: if taking over the options or operators throws, the new site is
    // deleted again.
    if (actionMasthead && masthead.type == cActionSiteMasthead) TakeActionSiteMasthead(file, masthead, *site);
    return site;
  } catch (...) {
    TraceCreationFailure();
    DeleteHalfMadeSite(masthead.gatherURL);
    return nullptr;
  }
}

Site* UpdateExistingSite(const FileLocation& file, const Masthead& masthead, Site& site, bool actionMasthead) {
  if (site.IsMasterActionSite() || actionMasthead) {
    // With actionMasthead set, the file is already the configured one and needs no storing. Any
    // other file must first become the configured masthead; if that fails, neither the options nor
    // the site have been touched.
    if (!actionMasthead && !OptionsManager::The().SetActionMasthead(file)) {
      EMsg::ReplaceMastheadFailed();
      return nullptr;
    }
    TakeActionSiteMasthead(file, masthead, site);
  }
  CopyMastheadIntoSite(file, site);
  // A site found under a retired URL moves to the masthead's current gather URL here.
  site.SetSiteLocator(masthead.gatherURL);
  site.fromText = masthead.from;
  site.changed = true;
  site.SetPublisherRepeat(WholeSeconds(masthead.updateFrequency));
  UIConnect::UpdateSite(site);
  AdvicePool::TheAdvicePool().siteAdded = true;
  return &site;
}

// An action site's URL that makes no operator URL matches no operator site.
bool OperatorURLMatches(const URL& actionSiteURL, unsigned long sequence, const Site& site) {
  try {
    return BuildOperatorGatherURL(actionSiteURL, sequence) == site.gatherURL;
  } catch (const BadActionsiteURL&) {
    return false;
  }
}

// Starts background evaluation again however the client reset ends.
class IdleRestart {
public:
  IdleRestart() = default;
  IdleRestart(const IdleRestart&) = delete;
  IdleRestart& operator=(const IdleRestart&) = delete;
  ~IdleRestart() { AdvicePool::TheAdvicePool().StartIdle(); }
};

}  // namespace

// Load failures become a trace event and false instead of an exception. The masthead is filled in
// place, so its contents count only when this returns true.
bool LoadActionSiteMasthead(Masthead& masthead, const FileLocation& mastheadFile) {
  try {
    LoadJudged(masthead, mastheadFile);
    if (!Accepted(masthead, true)) return false;
    if (masthead.type != cActionSiteMasthead) {
      EMsg::MastheadIncompatible();
      return false;
    }
    return true;
  } catch (...) {
    // A signature that does not verify or is not authorised ends up here too.
    EMsg::MastheadLoadFailure();
    return false;
  }
}

void TransferActionSiteOptions(const Masthead& masthead) {
  OptionsManager& options = OptionsManager::The();
  options.SetRegistrationUrl(TextOf(masthead.registrationURL));
  options.SetReportUrl(TextOf(masthead.reportURL));
  options.SetMirrorGatherUrl(TextOf(masthead.mirrorGatherURL));
  options.SetMirrorDownloadUrl(TextOf(masthead.mirrorDownloadURL));
  // The omit list is emptied before the masthead's sites go in one by one, so a site dropped from
  // the masthead does not stay omitted.
  options.ResetActionLockOmit();
  for (const Stringy& site : masthead.omitSites) options.SetActionLockOmitSite(site.GetText());
  options.SetActionLockController(masthead.actionLockController.GetText());
  options.SetActionLockInitialMastheadValue(masthead.actionLockInitial.GetText());
}

void CopyMastheadIntoSite(const FileLocation& mastheadFile, const Site& site) {
  // Each copy is staged beside its target and renamed over it: a crash leaves the old
  // masthead or the new one under each name, never none.
  FileUtilities::ForceCopyFile(mastheadFile, StoragePath::SiteMastheadLocation(site.siteFolder));
  FileUtilities::ForceCopyFile(mastheadFile, StoragePath::SiteAlternateMastheadLocation(site.siteFolder));
}

// A load or update that fails throws to the caller, while a failed creation is traced and gives
// null.
Site* AddSiteFromMasthead(const FileLocation& mastheadFile, bool actionMasthead) {
  Masthead masthead;
  LoadJudged(masthead, mastheadFile);
  if (!Accepted(masthead, true)) return nullptr;

  Site* site = nullptr;
  // Retired URLs are tried before the current one, so a site whose URL changed is updated and not
  // added twice. If the masthead has gather URL B and retires A, the site under A is found and
  // moved to B.
  for (const URL& retired : masthead.retiredURLs) {
    site = Site::FindSite(retired);
    if (site != nullptr) break;
  }
  if (site == nullptr) site = Site::FindSite(masthead.gatherURL);
  if (site == nullptr) return AddNewSite(mastheadFile, masthead, actionMasthead);
  return UpdateExistingSite(mastheadFile, masthead, *site, actionMasthead);
}

// The masthead given is the action site's; the operator's gather URL is derived from it and the
// sequence number. A site already under that URL is returned unchanged, so repeated calls are
// harmless.
Site* AddOperatorSiteFromMasthead(const FileLocation& mastheadFile, const char* operatorName,
                                  unsigned long sequenceNumber) {
  Masthead masthead;
  try {
    GuardReceiverBase noRelevance;
    masthead.Load(mastheadFile, mastheadFile, noRelevance);
  } catch (...) {
    EMsg::MastheadLoadFailure();
    return nullptr;
  }
  if (!Accepted(masthead, false)) return nullptr;

  // Declared outside the try so that the handler can see it. Still empty there means the URL was
  // never built and no site can have been made.
  URL gatherURL;
  try {
    gatherURL = BuildOperatorGatherURL(masthead.gatherURL, sequenceNumber);
    Site* existing = Site::FindSite(gatherURL);
    if (existing != nullptr) return existing;
    Site* site = AddSite(masthead, operatorName, sequenceNumber).GetSite();
    if (site == nullptr) return nullptr;
    site->SetPublisherRepeat(WholeSeconds(masthead.updateFrequency));
    AdvicePool::TheAdvicePool().siteAdded = true;
    UIConnect::NewSite(*site);
    return site;
  } catch (...) {
    TraceCreationFailure();
    if (gatherURL.Length() != 0) DeleteHalfMadeSite(gatherURL);
    return nullptr;
  }
}

// The order matters: background evaluation, the active action and the downloads stop before the
// sites they may use are deleted, and the new action site is set before registration is forced.
bool PerformClientReset() {
  Log::MakeEntry("Client resetting");
  AdvicePool& pool = AdvicePool::TheAdvicePool();
  pool.StopIdle();
  // Its destructor runs on each return and on an exception, which AddSiteFromMasthead can let
  // through. Evaluation therefore resumes only after the sites are rebuilt or the attempt has
  // failed.
  IdleRestart restart;
  ControlManager::The().SetClientResetPending(false);
  OptionsManager::The().SetReportSequenceNumber(1);
  ActionManager::The().StopActiveAction();
  DownloadManager::The().Reset();

  // The holder lets go first, so it never names a deleted site.
  ActionManager::The().SetActionSite(nullptr);
  while (Site::list != nullptr) AdvicePool::DeleteSite(*Site::list);

  ActionShellCommand::ResetSettingsEffectiveDates();
  pool.siteAdded = true;

  // The site list is empty and no action site is held by now, so an accepted masthead goes down
  // the new-site path. Passing true marks the file as the configured masthead, which also brings
  // in its options and operators.
  Site* site = AddSiteFromMasthead(OptionsManager::The().ActionMasthead(), true);
  if (site != nullptr) {
    site->SetMasterActionType();
    ActionManager::The().SetActionSite(site);
    site->MarkForAutomaticGather();
  }
  if (ActionManager::The().GetActionSite() != nullptr) {
    ControlManager::The().ForceRegister();
    return true;
  }
  EMsg::FailedToLoadActionSite();
  return false;
}

// Compares checksums only: false rules the URL out, but different URLs can share a checksum, so
// true is not proof of the same URL.
bool ExistsMatchingSite(unsigned long crc) {
  for (SiteLoop sites; sites.Unfinished(); ++sites) {
    if (sites.Current()->GatherURLCrc() == crc) return true;
  }
  return false;
}

void ResolveOperatorSites() {
  const Site* actionSite = ActionManager::The().GetActionSite();
  if (actionSite == nullptr) return;
  MastheadOperatorSetManager::The().ResolveOperatorSites(OptionsManager::The().ActionMasthead(), actionSite->gatherURL);
}

MastheadOperatorSetManager& MastheadOperatorSetManager::The() {
  static MastheadOperatorSetManager manager;
  return manager;
}

void MastheadOperatorSetManager::ResetForTests() { The().set.Clear(); }

bool MastheadOperatorSetManager::UpdateSet(const FileLocation& mastheadFile, const Masthead& masthead) {
  MastheadOperatorSet loaded;
  if (masthead.OperatorSet(mastheadFile, loaded)) {
    EMsg::DebugMessage("Valid operator set loaded from action site masthead");
  } else {
    // A missing or invalid set counts as an empty one. Going from a valid set to none is thus a
    // change, and resolving it then removes the operator sites.
    loaded.Clear();
    EMsg::DebugMessage("No valid operator set in action site masthead");
  }
  if (loaded == set) return false;
  set = loaded;
  return true;
}

// Removes first and adds second, so an outdated site is replaced in one call. If a site has
// sequence number 3 and the set now lists 4, the first pass deletes it and the second finds the
// administrator without a site and adds one for 4.
void MastheadOperatorSetManager::ResolveOperatorSites(const FileLocation& mastheadFile, const URL& actionSiteURL) {
  AdministratorSettingsList administrators;

  Site* next = nullptr;
  for (Site* site = Site::list; site != nullptr; site = next) {
    // Taken before the site can be deleted, since its own link must not be read afterwards.
    next = site->next;
    if (!site->IsOperatorSite()) continue;
    const MastheadOperator* listed = set.FindOperator(site->GetOperatorName());
    // A site stays only if its operator is in the masthead's set, is also an administrator on this
    // client, and has the same sequence number in both places. Its URL must then still match the
    // one built from the action site's.
    const bool valid = listed != nullptr && administrators.FindAdministrator(site->GetOperatorName()) &&
                       listed->sequenceNumber == site->GetOperatorSequenceNumber();
    if (valid) {
      if (OperatorURLMatches(actionSiteURL, listed->sequenceNumber, *site)) continue;
      Log::MakeEntry(*site, "Removing operator site (url mismatch)");
    } else {
      Log::MakeEntry(*site, "Removing operator site (operator no longer valid)");
    }
    // The answer files of its completed actions go with it.
    ReportManager::The().NotifyDeletionSite(*site);
    AdvicePool::DeleteSite(*site);
  }

  for (unsigned long i = 0; i < administrators.GetAdministratorCount(); ++i) {
    const Stringy& name = administrators.GetAdministrator(i);
    bool hasSite = false;
    for (SiteLoop sites; sites.Unfinished() && !hasSite; ++sites) {
      const Site* site = sites.Current();
      hasSite = site->IsOperatorSite() && ConstData(site->GetOperatorName()) == ConstData(name);
    }
    if (hasSite) continue;
    const MastheadOperator* listed = set.FindOperator(name);
    // An administrator the masthead does not list gets no site.
    if (listed == nullptr) continue;
    Stringy entry("Adding operator site (");
    entry += name;
    entry += ")";
    Log::MakeEntry(entry.GetText());
    // The result is not needed: a failure is traced inside, and the loop goes on to the next
    // administrator.
    AddOperatorSiteFromMasthead(mastheadFile, name.GetText(), listed->sequenceNumber);
  }
}
