// ActionManager: the process-wide manager of actions. For now it only holds the master
// action site, which start-up and the client reset set and the rest of the agent asks
// for. Actions themselves do not exist yet: nothing runs one and nothing creates or
// deletes one, so IsActiveAction answers false and the create-delete count stays 0.
// The calls the gather scheduler makes answer as they must while no action runs: no
// running action, no origin site, and the requests about a running action, its scan
// and its download have nothing to act on; so have the start-up calls about restarts
// and logins that actions wait for. Main thread only.
#pragma once

class Site;

class ActionManager {
public:
  static ActionManager& The();
  ActionManager(const ActionManager&) = delete;
  ActionManager& operator=(const ActionManager&) = delete;

  // The master action site, null before one is loaded. The site list owns it; whoever
  // deletes it sets the holder to null first.
  Site* GetActionSite() const { return actionSite; }
  void SetActionSite(Site* site) { actionSite = site; }
  // Whether the site is the master action site; false for null.
  bool IsActionSite(const Site* site) const { return site != nullptr && site == actionSite; }

  // No action runs: there are none yet.
  bool IsActiveAction() const { return false; }
  // No action has asked for a restart: none runs yet.
  bool GetPendingRestart() const { return false; }
  // False without a running action; otherwise the advice-list index of its message.
  bool GetActiveActionIndex(unsigned long& /*index*/) const { return false; }
  // A running action's origin is an action site: never while none runs.
  bool AnyActionSiteIsOriginSite() const { return false; }
  // A running action's origin is the site: never while none runs.
  bool IsActionOriginSite(const Site* /*site*/) const { return false; }
  // Deletes the running action; with none running there is nothing to delete.
  void StopActiveAction() {}
  // Gathers the running action's site once the action ends; none runs.
  void GatherAfterAction() {}
  // Restarts the action scan from its start; there is no scan yet.
  void SetScanForHighPriorityActions() {}
  // Cancels the deleted action's download; there are no downloads yet.
  void NotifyDeletionAction(unsigned long /*actionId*/, const Site& /*site*/) {}
  // Clears the restart-pending marks of actions after a reboot; no action has set one.
  void InitPendingRestart() {}
  // Takes note of a login an action waits for; no action waits.
  void UpdatePendingLogin() {}
  // Actions created or deleted since the last reset: none, as nothing creates them yet.
  unsigned long CreateDeleteCount() const { return createDeleteCount; }
  void ResetCreateDeleteCount() { createDeleteCount = 0; }

  // For tests: no action site.
  static void ResetForTests();

private:
  ActionManager() = default;

  Site* actionSite = nullptr;
  unsigned long createDeleteCount = 0;
};
