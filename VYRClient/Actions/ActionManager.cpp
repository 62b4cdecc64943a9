#include "VYRClient/Actions/ActionManager.h"

#include <cstring>
#include <ctime>

#include "DownloadManager/DownloadManager.h"
#include "Platform/Universe/Foundation/SystemUtilities.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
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
  PendingList::Clear();
  EMsg::DebugMessage("ActionManager destructor");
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
  manager.actionSite = nullptr;
  manager.scanCursor = 0;
  manager.urgentOnly = true;
  manager.gatherAfterAction = false;
  manager.blocked = false;
  manager.blockDeadline = Instant();
  manager.pendingRestart = true;
  manager.createDeleteCount = 0;
  PendingList::Clear();
}
