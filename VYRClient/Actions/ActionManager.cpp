#include "VYRClient/Actions/ActionManager.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "DownloadManager/DownloadManager.h"
#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/Universe/Foundation/SystemUtilities.h"
#include "Site/Site.h"
#include "Platform/Universe/Time/Stopwatch.h"
#include "VYRClient/Actions/ActionStart.h"
#include "VYRClient/Actions/ActiveAction.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/ServiceLoop/EvaluationManager.h"
#include "VYRClient/ServerExchange/DownloadsAvailable.h"
#include "VYRClient/AdviceList/MessageLocation.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Notation/Notation.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Settings/OptionsManager.h"

PendingList::Entry* PendingList::head = nullptr;

void PendingList::Add(uint32_t actionId, Instant added, TimeInterval interval) {
  head = new Entry{actionId, added, interval, head};
}

const PendingList::Entry* PendingList::Find(uint32_t actionId) {
  for (const Entry* entry = head; entry != nullptr; entry = entry->next)
    if (entry->actionId == actionId) return entry;
  return nullptr;
}

void PendingList::Remove(uint32_t actionId) {
  for (Entry** link = &head; *link != nullptr; link = &(*link)->next) {
    if ((*link)->actionId != actionId) continue;
    Entry* gone = *link;
    *link = gone->next;
    delete gone;
    return;
  }
}

void PendingList::Clear() {
  while (head != nullptr) {
    Entry* gone = head;
    head = gone->next;
    delete gone;
  }
}

namespace {

// The first cBootTimeTextChars characters of ctime's text for the last boot; false
// when no boot time is known.
bool BootTimeText(char (&text)[ActionManager::cBootTimeTextChars + 1]) {
  const time_t boot = static_cast<time_t>(BootSecondsSince1970());
  char formatted[26];  // ctime_r's documented size
  if (boot == 0 || ctime_r(&boot, formatted) == nullptr) return false;
  std::memcpy(text, formatted, ActionManager::cBootTimeTextChars);
  text[ActionManager::cBootTimeTextChars] = '\0';
  return true;
}

}  // namespace

ActionManager& ActionManager::The() {
  static ActionManager manager;
  return manager;
}

ActionManager::~ActionManager() {
  // A running action left at exit stays recorded as running; its notation is not
  // touched while the store is going away.
  (void)activeAction.release();
  PendingList::Clear();
  EMsg::DebugMessage("ActionManager destructor");
}

void ActionManager::DoWork(unsigned long actionId, TimeInterval& budget) {
  if (workObserver != nullptr) workObserver(actionId, budget);
  UpdatePendingLogin();
  UpdatePendingRestart();
  AdviceList& list = AdviceList::TheAdviceList();
  if (activeAction) {
    activeAction->DoWork(budget);
    if (!activeAction->Finished()) return;
    EMsg::ActionDebugMessage(static_cast<uint32_t>(activeAction->ActionId()), "DoWork: Action completed.");
    Site* const site = activeAction->GetActionSite();
    const unsigned long id = activeAction->ActionId();
    list.EvaluateSorvelRelevance(activeAction->GetOriginSite(), activeAction->OriginId());
    list.EvaluateSorvelRelevance(site, id);
    RetireActiveAction(site);
    return;
  }
  if (blocked) {
    if (Instant::Now() < blockDeadline) return;
    blocked = false;
  }
  Stopwatch watch;
  watch.Start();
  if (actionId != 0) scanCursor = 0;
  for (;;) {
    if (scanCursor >= list.Count() || ControlManager::The().GetStopRequest()) {
      scanCursor = 0;
      urgentOnly = false;
      return;
    }
    const unsigned long index = scanCursor++;
    MessageLocation& location = list[index];
    const bool candidate = location.flags.Relevant() && location.flags.Leaf() && location.flags.Complete() &&
                           !location.notAnAction && location.GetSite().IsAnyActionSite() &&
                           (actionId != 0 || MatchesPriority(location, urgentOnly));
    if (candidate) {
      ActionStartState state;
      bool skip = false;
      {
        NotationReference notation(location);
        skip = actionId != 0 && notation->id != actionId;
        state.stopped = (notation->state.actionFlags & EvaluationState::cStopped) != 0;
        state.code = notation->state.status;
      }
      if (!skip) {
        EvaluateActionState(index, location, state);
        activeAction = StartAction(index, state);
        // The start may have rewritten the notation (the run's own start); compare with
        // it as it is now.
        if (index < list.Count()) {
          NotationReference notation(list[index]);
          const bool stopped = (notation->state.actionFlags & EvaluationState::cStopped) != 0;
          if (stopped != state.stopped || notation->state.status != state.code) {
            Notation* settable = notation.Set();
            settable->state.actionFlags =
                static_cast<uint8_t>(state.stopped ? settable->state.actionFlags | EvaluationState::cStopped
                                                   : settable->state.actionFlags & ~EvaluationState::cStopped);
            settable->state.status = state.code;
          }
        }
        if (activeAction) {
          ++createDeleteCount;
          EvaluationManager& evaluation = EvaluationManager::The();
          if (!evaluation.GetProcessingAction()) {
            evaluation.UpdateProcessingAction();
            evaluation.RestartSlow();
          }
          return;
        }
      }
    }
    if (actionId == 0 && watch.ElapsedTime() >= budget) return;
  }
}

void ActionManager::RetireActiveAction(Site* site) {
  activeAction.reset();
  AdviceList::TheAdviceList().InvalidateFingerprints();
  ++createDeleteCount;
  if (!gatherAfterAction) return;
  gatherAfterAction = false;
  if (site == nullptr) return;
  site->MarkForAutomaticGather();
  ControlManager::The().SetGatherSelectedPending(true);
}

void ActionManager::StopActiveAction() {
  if (!activeAction) return;
  EMsg::ActionDebugMessage(static_cast<uint32_t>(activeAction->ActionId()), "StopActiveAction: deleting action.");
  RetireActiveAction(activeAction->GetActionSite());
}

void ActionManager::RemoveActiveActionUI() {
  if (!activeAction || !activeAction->HasActionUI()) return;
  EMsg::DebugMessage("RemoveActiveActionUI: deleting action ui.");
  activeAction->RemoveActionUI();
}

void ActionManager::StopActiveUIAction() {
  if (activeAction && activeAction->HasActionUI()) StopActiveAction();
}

bool ActionManager::GetActiveActionIndex(unsigned long& index) const {
  if (!activeAction) return false;
  index = activeAction->AdviceIndex();
  return true;
}

bool ActionManager::AnyActionSiteIsOriginSite() const {
  return activeAction && activeAction->GetOriginSite() != nullptr && activeAction->GetOriginSite()->IsAnyActionSite();
}

bool ActionManager::IsActionOriginSite(const Site* site) const {
  return activeAction && site != nullptr && activeAction->GetOriginSite() == site;
}

void ActionManager::RemoveAdviceIndices(unsigned long first, unsigned long last) {
  AdviceList& list = AdviceList::TheAdviceList();
  // Only an entry that exists names a site.
  if (first < list.Count() && list[first].GetSite().IsAnyActionSite()) PendingList::Clear();
  if (activeAction && activeAction->RemoveAdviceIndices(first, last)) StopActiveAction();
}

namespace {

bool IsActionEntry(const MessageLocation& location) {
  return location.flags.Complete() && location.flags.Leaf() && location.GetSite().IsAnyActionSite();
}

void Fill(const MessageLocation& location, InspectorActionData& record) {
  const NotationReference notation(location);
  const EvaluationState& run = notation->state;
  record.relevant = notation->Flags().Relevant() ? 1 : 0;
  record.id = notation->id;
  record.dateTrue = notation->dateTrue.Microseconds();
  record.dateFalse = notation->dateFalse.Microseconds();
  record.restartPending = (run.actionFlags & EvaluationState::cRestartPending) != 0;
  record.loginPending = (run.actionFlags & EvaluationState::cLoginPending) != 0;
  record.stopped = (run.actionFlags & EvaluationState::cStopped) != 0;
  record.status = run.status;
  record.relevanceRunCount = run.relevanceRunCount;
  record.runCount = run.runCount;
  record.scriptLine = run.scriptLine;
  record.startTime = run.startTime.Microseconds();
  record.endLine = run.endLine;
  record.endTime = run.endTime.Microseconds();
  record.dateChanged = notation->dateChanged.Microseconds();
  record.downloadPending = PendingList::Find(notation->id) != nullptr;
  record.parameterLookup = ActionManager::LookupParameter;
}

// Offsets 73 and 76: whether the record is the running action's, and then its origin.
void MarkActive(InspectorActionData& record) {
  const ActiveAction* running = ActionManager::The().GetActiveAction();
  record.isActive = running != nullptr && running->ActionId() == record.id;
  if (record.isActive) record.originId = static_cast<uint32_t>(running->GetOriginSorvelId());
}

}  // namespace

bool ActionManager::GetActiveActionData(InspectorActionData* record) {
  const ActiveAction* running = The().GetActiveAction();
  if (record == nullptr || running == nullptr) return false;
  AdviceList& list = AdviceList::TheAdviceList();
  if (running->AdviceIndex() >= list.Count()) return false;
  Fill(list[running->AdviceIndex()], *record);
  record->isActive = 1;
  record->originId = static_cast<uint32_t>(running->GetOriginSorvelId());
  return true;
}

bool ActionManager::GetCurrentActionData(InspectorActionData* record) {
  AdviceList& list = AdviceList::TheAdviceList();
  if (record == nullptr || list.currentIndex >= list.Count()) return false;
  Fill(list[list.currentIndex], *record);
  MarkActive(*record);
  return true;
}

bool ActionManager::GetActionDataById(unsigned long id, InspectorActionData* record, void (*pulse)()) {
  if (record == nullptr) return false;
  ActionManager& manager = The();
  AdviceList& list = AdviceList::TheAdviceList();
  const unsigned long count = list.Count();
  const auto found = [&](unsigned long index) {
    Fill(list[index], *record);
    manager.lookupIndex = static_cast<uint32_t>(index);
    manager.lookupId = static_cast<uint32_t>(id);
    MarkActive(*record);
    return true;
  };
  if (manager.lookupIndex < count && manager.lookupId == id && IsActionEntry(list[manager.lookupIndex]) &&
      list[manager.lookupIndex].id == id)
    return found(manager.lookupIndex);
  const auto matches = [&](unsigned long index) {
    const MessageLocation& location = list[index];
    if (!IsActionEntry(location)) return false;
    if (pulse != nullptr && ++manager.lookupCalls >= cPulseEvery) {
      manager.lookupCalls = 0;
      pulse();
    }
    return location.id == id;
  };
  const unsigned long from = std::min<unsigned long>(list.currentIndex, count);
  for (unsigned long index = from; index-- > 0;)
    if (matches(index)) return found(index);
  for (unsigned long index = from; index < count; ++index)
    if (matches(index)) return found(index);
  return false;
}

bool ActionManager::LookupParameter(const char* name, const char** value, unsigned long* length) {
  const ActiveAction* running = The().GetActiveAction();
  if (running == nullptr || running->Parameters() == nullptr || name == nullptr) return false;
  ConstData found;
  if (!running->Parameters()->Find(ConstData(name), found)) return false;
  if (value != nullptr) *value = reinterpret_cast<const char*>(found.Start());
  if (length != nullptr) *length = found.Length();
  return true;
}

void ActionManager::NotifyDeletionAction(unsigned long actionId, const Site& site) {
  DownloadManager::The().Cancel(actionId, site.name);
}

void ActionManager::StartBlockActionTimer() {
  blockDeadline = Instant::Now() + cBlockInterval;
  blocked = true;
}

bool ActionManager::MatchesPriority(const MessageLocation& location, bool urgentOnly) {
  return !urgentOnly || location.flags.Urgent();
}

void ActionManager::LocationRelevant(const MessageLocation& location, bool relevant) {
  if (relevant || !location.GetSite().IsAnyActionSite()) return;
  const NotationReference notation(location);
  PendingList::Remove(notation->id);
  EMsg::ActionDebugMessage(notation->id, "removed from pending list (no longer relevant)");
}

void ActionManager::AddToDownloadPendingList(unsigned long actionId, const TimeInterval& interval) {
  const uint32_t id = static_cast<uint32_t>(actionId);
  if (PendingList::Find(id) != nullptr) return;
  EMsg::ActionDebugMessage(id, "Adding to pending list.");
  PendingList::Add(id, Instant::Now(), interval);
}

void ActionManager::RemoveFromDownloadPendingList(unsigned long actionId) {
  PendingList::Remove(static_cast<uint32_t>(actionId));
}

bool ActionManager::DownloadsAvailable(unsigned long actionId, DownloadConfiguration& configuration) {
  const uint32_t id = static_cast<uint32_t>(actionId);
  if (const PendingList::Entry* entry = PendingList::Find(id)) {
    const Instant now = Instant::Now();
    // A clock that went back by more than the interval ends the wait too.
    if (entry->added - entry->interval < now && now < entry->added + entry->interval) return false;
    PendingList::Remove(id);
  }
  if (::DownloadsAvailable(actionId, configuration)) return true;
  PendingList::Add(id, Instant::Now(), cDownloadPendingInterval);
  return false;
}

void ActionManager::InitPendingRestart() {
  char now[cBootTimeTextChars + 1];
  const char* stored = OptionsManager::The().GetBootTime();
  pendingRestart = BootTimeText(now) && stored != nullptr && std::strncmp(stored, now, cBootTimeTextChars) == 0;
  if (pendingRestart) return;
  AdviceList& list = AdviceList::TheAdviceList();
  for (unsigned long i = 0; i < list.Count(); ++i) {
    const MessageLocation& location = list[i];
    if (!location.flags.Complete() || !location.flags.Leaf() || !location.GetSite().IsAnyActionSite()) continue;
    NotationReference notation(location);
    if ((notation->state.actionFlags & EvaluationState::cRestartPending) == 0) continue;
    Notation* settable = notation.Set();
    settable->state.actionFlags = static_cast<uint8_t>(settable->state.actionFlags & ~EvaluationState::cRestartPending);
  }
}

void ActionManager::SetPendingRestart() {
  char now[cBootTimeTextChars + 1];
  OptionsManager::The().SetBootTime(BootTimeText(now) ? now : nullptr);
  pendingRestart = true;
}

void ActionManager::ResetForTests() {
  ActionManager& manager = The();
  manager.activeAction.reset();
  manager.actionSite = nullptr;
  manager.scanCursor = 0;
  manager.urgentOnly = true;
  manager.gatherAfterAction = false;
  manager.blocked = false;
  manager.blockDeadline = Instant();
  manager.pendingRestart = true;
  manager.createDeleteCount = 0;
  manager.lookupIndex = manager.lookupId = 0xFFFFFFFFu;
  manager.lookupCalls = 0;
  manager.workObserver = nullptr;
  PendingList::Clear();
}

void ActionManager::SetWorkObserverForTests(WorkObserver observer) { The().workObserver = observer; }
