// ActionManager: the process-wide manager of actions. It holds the master action site,
// the list of actions that wait for their downloads (PendingList), the pending-restart
// state that survives agent restarts but not a reboot, and the scan state (cursor,
// urgent-only pass, block timer, gather-after-action request).
//
// At most one action runs at a time; the manager owns it. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TimeInterval.h"

class ActiveAction;
struct InspectorActionData;
class DownloadConfiguration;
class MessageLocation;
class Site;

// The actions that wait for their downloads: a singly linked list, newest first.
class PendingList {
public:
  struct Entry {
    uint32_t actionId;
    Instant added;
    TimeInterval interval;
    Entry* next;
  };

  // At the head; no test for duplicates.
  static void Add(uint32_t actionId, Instant added, TimeInterval interval);
  // The first entry with the id, or null.
  static const Entry* Find(uint32_t actionId);
  // Removes the first entry with the id.
  static void Remove(uint32_t actionId);
  static void Clear();
  static const Entry* Head() { return head; }

private:
  static Entry* head;
};

class ActionManager {
public:
  // How long an action whose downloads the relay lacks waits before it asks again.
  static constexpr TimeInterval cDownloadPendingInterval = TimeInterval::Minute() * 10;
  // How long StartBlockActionTimer holds back the scan.
  static constexpr TimeInterval cBlockInterval = TimeInterval::Second() * 60;
  // The part of the ctime text that identifies a boot: "Www Mmm dd hh:mm:ss yyyy".
  static constexpr size_t cBootTimeTextChars = 24;

  static ActionManager& The();
  ActionManager(const ActionManager&) = delete;
  ActionManager& operator=(const ActionManager&) = delete;
  // Clears the download-pending list.
  ~ActionManager();

  // The master action site, null before one is loaded. The site list owns it; whoever
  // deletes it sets the holder to null first.
  Site* GetActionSite() const { return actionSite; }
  void SetActionSite(Site* site) { actionSite = site; }
  // Whether the site is the master action site; false for null.
  bool IsActionSite(const Site* site) const { return site != nullptr && site == actionSite; }

  // One step: drives the running action and retires it once it has finished, or, with
  // none running, scans the advice list from the saved cursor for an action that may
  // start. actionId 0 scans as the budget allows (one entry at least); another id
  // looks at that action only, walking the whole list at once.
  void DoWork(unsigned long actionId, TimeInterval& budget);

  bool IsActiveAction() const { return activeAction != nullptr; }
  ActiveAction* GetActiveAction() const { return activeAction.get(); }
  // False without a running action; otherwise the advice-list index of its message.
  bool GetActiveActionIndex(unsigned long& index) const;
  // A running action's origin is an action site.
  bool AnyActionSiteIsOriginSite() const;
  // A running action's origin is the site.
  bool IsActionOriginSite(const Site* site) const;
  // Deletes the running action now, without re-evaluating its message.
  void StopActiveAction();
  void RemoveActiveActionUI();
  void StopActiveUIAction();
  // Entries [first, last) are about to go: the pending list is emptied when they lie on
  // an action site, and a running action whose own entry goes is stopped.
  void RemoveAdviceIndices(unsigned long first, unsigned long last);
  // Cancels the deleted action's download job.
  void NotifyDeletionAction(unsigned long actionId, const Site& site);

  // Asks for a gather of the running action's site once the action has been retired.
  void GatherAfterAction() { gatherAfterAction = true; }
  bool GatherAfterActionRequested() const { return gatherAfterAction; }
  // The next scan starts at the list's start and makes one pass over urgent messages.
  void SetScanForHighPriorityActions() {
    scanCursor = 0;
    urgentOnly = true;
  }
  // Holds back the scan for cBlockInterval from now.
  void StartBlockActionTimer();
  uint32_t ScanCursor() const { return scanCursor; }
  bool UrgentOnly() const { return urgentOnly; }
  // True when urgentOnly is false, else only for an urgent message.
  static bool MatchesPriority(const MessageLocation& location, bool urgentOnly);

  // A message's relevance changed: one that is no longer relevant on an action site
  // stops waiting for its downloads.
  void LocationRelevant(const MessageLocation& location, bool relevant);

  // Download-pending list. An id already listed keeps its older entry.
  void AddToDownloadPendingList(unsigned long actionId, const TimeInterval& interval);
  void RemoveFromDownloadPendingList(unsigned long actionId);
  bool IsDownloadPending(unsigned long actionId) const { return PendingList::Find(uint32_t(actionId)) != nullptr; }
  // Whether the relay holds the action's downloads; a listed action whose interval still
  // runs is not asked, and one the relay refuses waits cDownloadPendingInterval.
  bool DownloadsAvailable(unsigned long actionId, DownloadConfiguration& configuration);

  // Once at start-up: keeps the pending-restart state only when the boot time stored by
  // SetPendingRestart is the current one; otherwise clears it and the restart-pending
  // bit of every complete leaf notation on an action site.
  void InitPendingRestart();
  // Stores the current boot time's text and sets the pending-restart state.
  void SetPendingRestart();
  bool GetPendingRestart() const { return pendingRestart; }
  // Nothing to do on this platform.
  void UpdatePendingRestart() {}
  void UpdatePendingLogin() {}
  void SetPendingLogin() {}

  // The engine's callbacks (context record): the running action's data, the data of
  // the message under evaluation, and that of the action with an id. A search by id
  // calls the pulse once every cPulseEvery action entries it looks at.
  static bool GetActiveActionData(InspectorActionData* record);
  static bool GetCurrentActionData(InspectorActionData* record);
  static bool GetActionDataById(unsigned long id, InspectorActionData* record, void (*pulse)());
  static constexpr uint32_t cPulseEvery = 12;  // action entries a search looks at per pulse
  // The running action's parameter; false when none runs or it has none of that name.
  static bool LookupParameter(const char* name, const char** value, unsigned long* length);

  // Actions started or retired since the last reset.
  unsigned long CreateDeleteCount() const { return createDeleteCount; }
  void ResetCreateDeleteCount() { createDeleteCount = 0; }

  // For tests: every field back to its initial value, the pending list emptied.
  static void ResetForTests();
  // For tests of the service loop: sees every DoWork call's id and budget, before the
  // call does anything. Null (the default, and after ResetForTests) for none.
  using WorkObserver = void (*)(unsigned long actionId, TimeInterval budget);
  static void SetWorkObserverForTests(WorkObserver observer);

private:
  ActionManager() = default;
  // Deletes the running action and handles a pending gather of its site.
  void RetireActiveAction(Site* site);

  Site* actionSite = nullptr;
  std::unique_ptr<ActiveAction> activeAction;
  uint32_t scanCursor = 0;
  bool urgentOnly = true;
  bool gatherAfterAction = false;
  bool blocked = false;
  Instant blockDeadline;
  // True until InitPendingRestart has run: a restart may be pending until it is known.
  bool pendingRestart = true;
  unsigned long createDeleteCount = 0;
  // What GetActionDataById found last, and its count of entries looked at.
  uint32_t lookupIndex = 0xFFFFFFFFu;
  uint32_t lookupId = 0xFFFFFFFFu;
  uint32_t lookupCalls = 0;
  WorkObserver workObserver = nullptr;
};
