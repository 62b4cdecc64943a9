/*
 * Takes sites from a mark or a schedule to a recorded outcome. GatherAll, GatherSite, GatherAction
 * and GatherMatchingSites mark sites and then call AutomaticGather(true); a periodic call passes
 * false and must first get past the option, user period and spacing checks. AutomaticGather hands
 * one site after another to GatherOneSite, which runs a Gather for a due site and turns the result
 * into a new schedule position or a back-off. The Gather receives ApproveSiteFileList, which can
 * stop the running action or hold the new list back. The clock and last run time are shared
 * without a lock.
 */
#include "VYRClient/ServiceLoop/GatherManager.h"

#include <cstring>
#include <ctime>

#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/FileList/STDFileList/STDFileList.h"
#include "Platform/Gather/Gather.h"
#include "Platform/Universe/OpenSSL/X509RevocationStore.h"
#include "Platform/Universe/Configuration/RegistryEmulation.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/AdviceList/ActionExistsReceiver.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/AdviceListMaker.h"
#include "VYRClient/AdviceList/MessageLocation.h"
#include "VYRClient/AdvicePool/AdvicePool.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/ServiceLoop/EvaluationManager.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "VYRClient/ServerExchange/ReportManager.h"
#include "VYRClient/ServiceLoop/Startup.h"

namespace {

struct GatherState {
  // Null means the real clock; tests replace it through SetClockForTests.
  GatherManager::Clock clock = nullptr;
  Instant lastRun;  // the zero instant until the first run
};

GatherState& State() {
  static GatherState state;
  return state;
}

Instant Now() { return State().clock ? State().clock() : Instant::Now(); }

// A gather may have learned a revocation from the lists' signatures; it is written at
// once, so that a crash before the shut-down cannot bring the revoked signer back.
void StoreLearnedRevocations() {
  // The pointer is null until start-up has made the store and again once shut-down has released
  // it.
  if (PersistentX509RevocationStore* revocations = TheRevocationStore()) revocations->StoreIfChanged();
}

constexpr int64_t cMicrosecondsPerSecond = 1000000;

TimeInterval Seconds(int64_t seconds) { return TimeInterval::Second() * seconds; }

// Seconds after local midnight, 0 when the local time cannot be had.
uint32_t LocalTimeOfDay(Instant now) {
  const time_t seconds = static_cast<time_t>(now.Microseconds() / cMicrosecondsPerSecond);
  struct tm local;
  // A 0 is then taken as midnight, so the periodic gather runs only if the user period starts at
  // 0.
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  // 13:05:09 gives 46800 + 300 + 9 = 47109.
  return static_cast<uint32_t>(3600 * local.tm_hour + 60 * local.tm_min + local.tm_sec);
}

// Whether the repeat has come round: last scheduled + (counter + 1) x repeat is not
// later than now. The product can exceed 32 bits and the instant arithmetic saturates,
// so a far-off sum is simply not due.
bool DueByRepeat(const Site& site, uint32_t repeatSeconds, Instant now) {
  // Widened before the addition, so that a full 32-bit counter does not wrap to 0. A counter of 2
  // and a repeat of 3600 wait 3 x 3600 = 10800 seconds.
  const uint64_t waitSeconds = (static_cast<uint64_t>(site.statistics.repeatMultiplierCount) + 1) * repeatSeconds;
  // Without the cap a huge wait would turn negative in the cast and make the site due at once.
  const int64_t wait = waitSeconds > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(waitSeconds);
  return site.statistics.lastScheduledTime + Seconds(wait) <= now;
}

// `selected` decides only for the manual schedule. The two repeat options go by the site's
// statistics, and under any other option an action site is due at every call and other sites are
// not.
bool Due(const Site& site, bool selected, Instant now) {
  switch (site.schedule.option) {
    case cSchedulePublisherRepeat:
      return DueByRepeat(site, site.schedule.publisherRepeat, now);
    case cScheduleCustomRepeat:
      return DueByRepeat(site, site.schedule.userRepeat, now);
    case cScheduleManual:
      return selected;
    default:
      return site.IsAnyActionSite();
  }
}

// The time this gather stands for: the latest whole repeat since the last scheduled
// time, or now when the repeats are not counted or more than a few were missed.
Instant ScheduledTime(const Site& site, Instant now) {
  uint32_t repeat = 0;
  if (site.schedule.option == cSchedulePublisherRepeat)
    repeat = site.schedule.publisherRepeat;
  else if (site.schedule.option == cScheduleCustomRepeat)
    repeat = site.schedule.userRepeat;
  // Also keeps the division below from dividing by zero when a repeat option carries a repeat of
  // 0.
  if (repeat == 0) return now;
  const Instant last = site.statistics.lastScheduledTime;
  const int64_t elapsed = (now - last).Microseconds() / cMicrosecondsPerSecond;
  // Whole repeats keep the schedule in step however late the gather comes. With a repeat of 3600,
  // a last time of 10:00 and now 12:30, elapsed is 9000, repeats is 2 and the result 12:00. At
  // 16:10 repeats is 6, above the limit of 5, and the result is 16:10 itself.
  const int64_t repeats = elapsed / repeat;
  if (repeats > GatherManager::cMostCountedRepeats) return now;
  return last + Seconds(repeats * repeat);
}

// The failure of the gather being handled: its status, the gather recorded as failed.
TransportStatus FailedGather(Site& site, uint32_t failedBefore) {
  // `failedBefore` is the failure count from before the gather. A gather that already recorded its
  // failure is not recorded again, since counting it twice would bring the long back-off too
  // early.
  TransportStatus status = DispatchErrors::Gather();
  // The gather may have failed before or after it recorded its outcome.
  if (site.statistics.lastSyncSucceeded || site.statistics.failedSyncCount == failedBefore) site.FinishedSync(false);
  return status;
}

// The site keeps its changed flag, so a later save writes it.
void SaveFailed(const Site& site) { EMsg::DebugMessage("GatherManager: could not save the site", site.name.GetText()); }

// Reads an open file into the buffer until it is full or the file ends.
size_t ReadChunk(FileReader& reader, unsigned char* bytes, size_t size) {
  Buffer buffer(bytes, size);
  reader.ReadUntilFull(buffer);
  // Less than `size` means that the file has ended; 0 is what ends the callers' loops.
  return buffer.WrittenLength();
}

// Whether the message file still holds the action: read through the message reader.
bool FileHoldsAction(const FileLocation& file, unsigned long actionId) {
  // The file passes through in chunks, so its size does not matter. Read errors are not caught
  // here and leave through ApproveSiteFileList.
  ActionExistsReceiver receiver(actionId);
  AdviceMaker maker(receiver);
  FileReadingPath path(file);
  FileReader reader(path, 0);
  unsigned char bytes[GatherManager::cCompareChunkBytes];
  maker.StartFile();
  for (size_t n; (n = ReadChunk(reader, bytes, sizeof bytes)) != 0;) maker.Receive(ConstData(bytes, n));
  maker.EndFile();
  return receiver.Found();
}

}  // namespace

GatherManager& GatherManager::The() {
  static GatherManager manager;
  return manager;
}

void GatherManager::SetClockForTests(Clock clock) { State().clock = clock; }

void GatherManager::ResetForTests() {
  State().clock = nullptr;
  State().lastRun = Instant();
}

void GatherManager::GatherAll() {
  for (SiteLoop sites; sites.Unfinished(); ++sites) sites.Current()->MarkForAutomaticGather();
  AutomaticGather(true);
}

// The walk still covers all sites, so others that are due are gathered in the same call.
void GatherManager::GatherSite(Site& site) {
  site.MarkForAutomaticGather();
  AutomaticGather(true);
}

void GatherManager::GatherAction() {
  for (SiteLoop sites; sites.Unfinished(); ++sites)
    if (sites.Current()->IsMasterActionSite()) sites.Current()->MarkForAutomaticGather();
  AutomaticGather(true);
}

bool GatherManager::GatherMatchingSites(bool& actionSiteMatched, bool& otherSiteMatched, unsigned long version,
                                        unsigned long crc) {
  actionSiteMatched = false;
  otherSiteMatched = false;
  for (SiteLoop sites; sites.Unfinished(); ++sites) {
    Site* site = sites.Current();
    // Several sites can share the URL, so the walk goes on after a match. A site already at the
    // version needs no gather.
    if (site->GatherURLCrc() != crc || site->version == version) continue;
    site->SetRequiredVersion(version);
    site->MarkForAutomaticGather();
    (site->IsAnyActionSite() ? actionSiteMatched : otherSiteMatched) = true;
  }
  // Returning here leaves the last run time alone, so a call that matched nothing does not delay
  // the next periodic gather.
  if (!actionSiteMatched && !otherSiteMatched) return false;
  AutomaticGather(true);
  return true;
}

void GatherManager::AutomaticGather(bool selected) {
  GatherState& state = State();
  const Instant now = Now();
  if (!selected) {
    OptionsManager& options = OptionsManager::The();
    if (options.GatherManualOnly()) return;
    if (options.GatherOnlyDuringUserPeriod()) {
      const uint32_t timeOfDay = LocalTimeOfDay(now);
      // Both ends belong to the period: with an end of 61200, 17:00:00 still gathers and 17:00:01
      // does not.
      if (timeOfDay < options.GatherUserPeriodStart() || timeOfDay > options.GatherUserPeriodEnd()) return;
    }
    // A last run later than now (the clock went back) does not hold the gather up.
    if (state.lastRun <= now && now - state.lastRun < Seconds(cMinimumSpacingSeconds)) return;
  }
  // Set before the walk and for selected calls too: any run, even one cut short, holds periodic
  // gathers off for the minimum spacing.
  state.lastRun = now;

  for (SiteLoop sites; sites.Unfinished(); ++sites) {
    // Leaving here skips the loop below, so requests for an action after the gather stay on their
    // sites.
    if (ControlManager::The().GetStopRequest()) return;
    GatherOneSite(*sites.Current(), selected);
  }

  // Collected over all sites after the last gather, so evaluation restarts once, however many
  // sites asked for it.
  GatherAfterActionFlags flags = 0;
  for (SiteLoop sites; sites.Unfinished(); ++sites) {
    Site* site = sites.Current();
    // A site whose last sync failed keeps its request for a later call.
    if (!site->statistics.lastSyncSucceeded || site->GetActionAfterGather() == 0) continue;
    flags |= site->GetActionAfterGather();
    site->SetActionAfterGather(0);
  }
  if (flags & cGatherAfterActionFastRestart) EvaluationManager::The().RestartFast();
}

void GatherManager::GatherOneSite(Site& site, bool selected) {
  ActionManager& actions = ActionManager::The();
  // A content site is not gathered while one of its actions runs.
  if (!actions.AnyActionSiteIsOriginSite() && actions.IsActionOriginSite(&site)) return;

  const Instant now = Now();
  // Happens when the clock was set back. Left alone, a repeating site would not be due until the
  // clock had caught up.
  if (site.statistics.lastScheduledTime > now) {
    try {
      site.FixInvalidGatherDates();
    } catch (...) {
      // The dates are repaired; only their save failed.
      SaveFailed(site);
    }
  }
  if (!Due(site, selected, now)) return;
  // A retry time 1801 seconds ahead becomes 1 second ahead, so this call still returns below and a
  // later one gathers. The long back-off of exactly 1800 seconds is kept.
  if (site.automaticGatherTime - now > Seconds(cRetryHorizonSeconds)) site.automaticGatherTime = now + Seconds(1);
  if (now < site.automaticGatherTime) return;
  // Taken before the gather, so that the time the gather needs does not shift the schedule.
  Instant scheduled = ScheduledTime(site, now);

  AdvicePool& pool = AdvicePool::TheAdvicePool();
  // Every way out from here on has to call StartIdle, or background evaluation would stay stopped.
  pool.StopIdle();
  const uint32_t failedBefore = site.statistics.failedSyncCount;
  try {
    Gather gather(pool.list, site);
    Stringy url;
    OptionsManager::The().BuildGatherUrl(site.IsAnyActionSite(), site.gatherURL.TextWithFragment(), url);
    EMsg::GatheringFromSite(site.name);
    FileLocation masthead;
    // An operator site is gathered with the action site's masthead. While there is no action site
    // it is left as it is, with no failure recorded and no back-off.
    if (site.IsOperatorSite()) {
      const Site* actionSite = actions.GetActionSite();
      if (actionSite == nullptr) {
        pool.StartIdle();
        return;
      }
      masthead = StoragePath::SiteMastheadLocation(actionSite->siteFolder);
    } else {
      masthead = StoragePath::SiteMastheadLocation(site.siteFolder);
    }
    const TransportStatus status =
        gather.SyncSite(ApproveSiteFileList, Gather::cAgentName, site.IsAnyActionSite() ? NotifyActionDeleted : nullptr,
                        masthead, url.GetText() ? url.GetText() : "");
    // Kept before the outcome is logged: whoever sees the entry sees the store written.
    StoreLearnedRevocations();
    LogSyncResult(site, status);
  } catch (const DeferredAction&) {
    // An interruption is not a failure: nothing is recorded or saved and no back-off is set.
    // Rethrown, it also ends the walk in AutomaticGather. This handler must stay ahead of the
    // general one.
    StoreLearnedRevocations();
    pool.StartIdle();
    throw;
  } catch (...) {
    StoreLearnedRevocations();
    // One site's failure is that site's failed gather; the others are still gathered.
    LogSyncResult(site, FailedGather(site, failedBefore));
  }
  pool.StartIdle();

  if (site.statistics.lastSyncSucceeded) {
    // The next repeat counts from the scheduled time: 12:00 with a repeat of 3600 is due again at
    // 13:00, even if this gather ran at 12:30.
    site.SetLastScheduled(scheduled);
    site.statistics.repeatMultiplierCount = 0;
  } else {
    // A failure count of 1 or 2 waits 300 seconds, 3 or more 1800. The scheduled time is not
    // moved, so the site remains due and only the retry time holds it. The clock is read again to
    // count the wait from the gather's end.
    const int64_t backOff = site.statistics.failedSyncCount > cManyFailures ? cLongBackOffSeconds : cBackOffSeconds;
    site.automaticGatherTime = Now() + Seconds(backOff);
    site.SetStatusText();
  }
  try {
    site.Save();
  } catch (...) {
    // Passed on, the exception would end the walk and leave the later sites ungathered.
    SaveFailed(site);
  }
}

void GatherManager::LogSyncResult(Site& site, const TransportStatus& status) {
  Stringy text;
  if (status.GetSuccess()) {
    text = "Successful Synchronization with SorvelSite (version ";
    text += Stringy(site.version);
    text += ")";
  } else {
    text = "FAILED to Synchronize - ";
    text += status.TransportStatusCodeAsText();
    const Stringy helper = status.TransportStatusHelperText();
    if (helper.GetLength() > 0) {
      text += " - ";
      text += helper;
    }
  }
  Log::MakeEntry(site, text.GetText());
  EMsg::SiteSynchronization(site.name, text);
}

TransportStatus GatherManager::ApproveSiteFileList(const STDFileList& fileList, const Site& site) {
  if (!site.IsAnyActionSite()) return TransportStatus::Success();
  // Has to come before the new files are put in place, because it compares the stage folder with
  // the site folder.
  if (site.IsMasterActionSite()) CheckActionSiteEpoch(fileList, site);
  if (fileList.Version() != site.version) {
    EMsg::NewActionSiteVersion(static_cast<uint32_t>(fileList.Version()));
    EvaluationManager::The().SetProcessingAction();
  }

  ActionManager& actions = ActionManager::The();
  unsigned long index;
  AdviceList& list = AdvicePool::TheAdvicePool().list;
  // The order of the tests matters: the index is checked before the list is read, and the file
  // pointer before it is followed. A running action from another site does not hold this list
  // back.
  if (actions.GetActiveActionIndex(index) && index < list.Count() && list[index].file != nullptr &&
      list[index].file->site == &site) {
    const MessageLocation& action = list[index];
    const FileLocation& messageFile = action.file->Location();
    // The new list no longer has the running action's file, so the action is stopped and the list
    // accepted.
    if (!Gather::STDFileListFinalLocationInList(fileList, site, messageFile)) {
      actions.StopActiveAction();
    } else {
      const FileLocation staged = StoragePath::StageLocation(site.gatherFolder, messageFile.Name());
      if (Gather::STDFileListFindItemOnStage(fileList, site, staged) != nullptr) {
        if (FileItem::Exists(staged)) {
          // The file would be replaced under the running action. If the staged one still holds the
          // action, the list is refused for now; if not, the action is stopped and the list goes
          // through.
          if (FileHoldsAction(staged, action.id)) {
            actions.GatherAfterAction();
            return TransportStatus(cTransportActiveAction);
          }
          actions.StopActiveAction();
        } else if (actions.IsActionOriginSite(&site)) {
          // The list has a staged item but the file is not there to be searched for the action.
          // The list is then refused only when this site is the action's origin.
          actions.GatherAfterAction();
          return TransportStatus(cTransportActiveAction);
        } else {
          actions.SetScanForHighPriorityActions();
          return TransportStatus::Success();
        }
      }
    }
  }
  // Reached when no action of this site runs, when the running one's file has no staged item, or
  // after the action was stopped.
  actions.SetScanForHighPriorityActions();
  return TransportStatus::Success();
}

void GatherManager::NotifyActionDeleted(unsigned long actionId, const Site& site) {
  ActionManager::The().NotifyDeletionAction(actionId, site);
  ReportManager::The().NotifyDeletionAction(actionId, site);
}

void GatherManager::CheckActionSiteEpoch(const STDFileList&, const Site& site) {
  const FileLocation newEpoch(site.gatherFolder, ReportManager::cEpochFilename);
  const FileLocation oldEpoch(site.siteFolder, ReportManager::cEpochFilename);
  const bool hadEpoch = FileItem::Exists(oldEpoch);
  // A missing file counts as equal, so neither a first epoch nor a vanished one starts a reset.
  const bool changed = !SameFileContents(newEpoch, oldEpoch);
  if (changed) {
    Log::MakeEntry("Action site epoch changed, starting client reset");
    ControlManager& control = ControlManager::The();
    // The same four steps that start-up takes for a leftover action site of another URL; a change
    // to one probably concerns the other.
    control.SetClientResetPending(true);
    control.ForceRegister();
    OptionsManager::The().SetComputerId(0);
    OptionsManager::The().SetRegistrationCount(0);
  }
  // A first epoch is stored too, though it resets nothing. An unchanged one is not written again.
  if ((!hadEpoch || changed) && FileItem::Exists(newEpoch)) StoreEpochSetting(newEpoch);

  // Revised property questions lose their accepted answers, and the next report
  // compares the properties even when nothing else changed.
  const FileLocation newQuestions(site.gatherFolder, ReportManager::cPropertyQuestionsName);
  const FileLocation oldQuestions(site.siteFolder, ReportManager::cPropertyQuestionsName);
  // As with the epoch, a missing file on either side counts as no change and purges nothing.
  if (!SameFileContents(newQuestions, oldQuestions)) {
    ReportManager::The().PurgeRevisedQuestionResults(newQuestions, oldQuestions);
    ReportManager::The().SetForceColumnUpdate();
  }
}

void GatherManager::StoreEpochSetting(const FileLocation& epoch) {
  // One byte more than is ever read, so the terminator at line[n] fits even when n is 64.
  char line[cEpochLineBytes + 1] = {};
  try {
    FileReadingPath path(epoch);
    FileReader reader(path, 0);
    const size_t n = ReadChunk(reader, reinterpret_cast<unsigned char*>(line), cEpochLineBytes);
    line[n] = 0;
  } catch (...) {
    // The setting keeps its former value.
    return;
  }
  // "abc\r\n" becomes "abc". Without a line end the index is that of the terminator, and the write
  // changes nothing.
  line[std::strcspn(line, "\r\n")] = 0;
  SetRegString(HKEY_LOCAL_MACHINE, OptionsManager::cGlobalOptionsKeyPath, cEpochSettingName, line);
}

bool GatherManager::SameFileContents(const FileLocation& a, const FileLocation& b) {
  if (!FileItem::Exists(a) || !FileItem::Exists(b)) return true;
  try {
    FileReadingPath pathA(a);
    FileReadingPath pathB(b);
    if (pathA.Length() != pathB.Length()) return false;
    FileReader readerA(pathA, 0);
    FileReader readerB(pathB, 0);
    unsigned char chunkA[cCompareChunkBytes];
    unsigned char chunkB[cCompareChunkBytes];
    for (;;) {
      const size_t n = ReadChunk(readerA, chunkA, sizeof chunkA);
      // The counts are compared first, so memcmp looks only at bytes that both reads delivered.
      if (n != ReadChunk(readerB, chunkB, sizeof chunkB) || std::memcmp(chunkA, chunkB, n) != 0) return false;
      // Both files ended together. Two equal files of 1500 bytes take reads of 1024, 476 and 0.
      if (n == 0) return true;
    }
  } catch (...) {
    // Unlike a missing file, an unreadable one counts as different, so CheckActionSiteEpoch
    // handles it as a change.
    return false;
  }
}
