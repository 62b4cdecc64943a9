/*
 * Holds the flags and times that steer reporting, and offers the calls that set and read them.
 * They sit in one module-level object rather than in the manager, so ResetForTests can restore
 * them all by a single assignment.
 */
#include "VYRClient/ReportManager.h"

#include "Platform/Universe/Time/Instant.h"
#include "Site/Site.h"
#include "VYRClient/EMsg.h"
#include "VYRClient/Message/MessageFile.h"

namespace {

// The report manager's module state.
struct ReportState {
  bool forceColumnUpdate = false;
  bool refreshQuestionResults = false;
  bool refreshPending = false;
  Instant lastReportFailureTime = Instant::Never();
  Instant lastReportTime = Instant(0);
  bool reportedBefore = false;  // whether SendChangesOnce ran in this process
};

ReportState state;

}  // namespace

ReportManager& ReportManager::The() {
  static ReportManager manager;
  return manager;
}

ReportManager::~ReportManager() { EMsg::DebugMessage("ReportManager destructor"); }

// The reportAbsolute marks that SetRefreshPending put on message files are not undone.
void ReportManager::ResetForTests() { state = ReportState(); }

// Asks for a complete report: each message file of each listed site is marked for absolute states,
// and the flags cover columns and question results.
void ReportManager::SetRefreshPending() {
  for (Site* site = Site::list; site != nullptr; site = site->next)
    for (MessageFile* file = site->firstFile; file != nullptr; file = file->next) file->reportAbsolute = true;
  state.forceColumnUpdate = true;
  state.refreshQuestionResults = true;
  state.refreshPending = true;
}

void ReportManager::SetForceColumnUpdate() { state.forceColumnUpdate = true; }

void ReportManager::ResetLastReportFailureTime() { state.lastReportFailureTime = Instant::Never(); }

bool ReportManager::ForceColumnUpdate() const { return state.forceColumnUpdate; }
bool ReportManager::RefreshQuestionResults() const { return state.refreshQuestionResults; }
bool ReportManager::RefreshPending() const { return state.refreshPending; }
