// ActionManager: the process-wide manager of actions. It holds the master action site,
// the list of actions that wait for their downloads (PendingList), the pending-restart
// state that survives agent restarts but not a reboot, and the scan state (cursor,
// urgent-only pass, block timer, gather-after-action request).
//
// The running action is not built yet: IsActiveAction answers false, the create-delete
// count stays 0, and the calls about a running action, its origin and its download have
// nothing to act on. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TimeInterval.h"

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

  // No action runs: running actions are not built yet.
  bool IsActiveAction() const { return false; }
  // False without a running action; otherwise the advice-list index of its message.
  bool GetActiveActionIndex(unsigned long& /*index*/) const { return false; }
  // A running action's origin is an action site: never while none runs.
  bool AnyActionSiteIsOriginSite() const { return false; }
  // A running action's origin is the site: never while none runs.
  bool IsActionOriginSite(const Site* /*site*/) const { return false; }
  // Deletes the running action; with none running there is nothing to delete.
  void StopActiveAction() {}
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

  // Actions created or deleted since the last reset: none, as nothing creates them yet.
  unsigned long CreateDeleteCount() const { return createDeleteCount; }
  void ResetCreateDeleteCount() { createDeleteCount = 0; }

  // For tests: every field back to its initial value, the pending list emptied.
  static void ResetForTests();

private:
  ActionManager() = default;

  Site* actionSite = nullptr;
  uint32_t scanCursor = 0;
  bool urgentOnly = true;
  bool gatherAfterAction = false;
  bool blocked = false;
  Instant blockDeadline;
  // True until InitPendingRestart has run: a restart may be pending until it is known.
  bool pendingRestart = true;
  unsigned long createDeleteCount = 0;
};
