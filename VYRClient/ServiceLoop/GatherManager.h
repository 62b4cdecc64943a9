// GatherManager: decides which sites are gathered and when, runs each gather, records
// the outcome in the site's schedule and statistics and backs off after failures. It
// also holds the two hooks a gather of the action site calls: the check of a new file
// list against the running action and the action site's epoch, and the notice that an
// action was deleted. One object for the process (The()) without fields of its own; the
// state of the automatic gather (the time of its last run) belongs to the class.
// Service-loop thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Universe/HTTP/TransportStatus.h"
#include "Platform/Universe/Time/Instant.h"

class FileLocation;
class STDFileList;
class Site;

class GatherManager {
public:
  // Unselected automatic gathers are at least this far apart.
  static constexpr int64_t cMinimumSpacingSeconds = 60;
  // A retry time further ahead than this is not believed.
  static constexpr int64_t cRetryHorizonSeconds = 1800;
  // The back-off after a failed gather, and after more than cManyFailures in a row.
  static constexpr int64_t cBackOffSeconds = 300;
  static constexpr int64_t cLongBackOffSeconds = 1800;
  static constexpr uint32_t cManyFailures = 2;
  // More whole repeats than this since the last scheduled time: the gather is scheduled
  // now instead of on the latest multiple.
  static constexpr int64_t cMostCountedRepeats = 5;

  // The setting a changed action-site epoch (ReportManager::cEpochFilename, in the site
  // folder and the gather stage folder) is stored in: its first line, at most
  // cEpochLineBytes.
  static constexpr const char* cEpochSettingName = "ActionSiteEpoch";
  static constexpr size_t cEpochLineBytes = 64;
  // SameFileContents compares in chunks of this many bytes.
  static constexpr size_t cCompareChunkBytes = 1024;

  static GatherManager& The();
  GatherManager(const GatherManager&) = delete;
  GatherManager& operator=(const GatherManager&) = delete;

  // Gathers every site that is due. `selected`: sites were marked for an immediate
  // gather; unselected (periodic) calls honour the manual-only option, the user period
  // and the minimum spacing. A stop request ends the call before the next site; an
  // interruption ends it after background evaluation was started again. Any other
  // failure of one site's gather counts as a failed gather of that site.
  void AutomaticGather(bool selected);
  // Each marks the sites for an immediate gather, then gathers.
  void GatherAll();
  void GatherSite(Site& site);
  // Only master action sites.
  void GatherAction();
  // Marks every site whose gather URL text has the CRC-32 and whose version is another,
  // asking for that version; the flags tell whether an action site, or another site,
  // matched. Gathers and answers true when any site matched.
  bool GatherMatchingSites(bool& actionSiteMatched, bool& otherSiteMatched, unsigned long version, unsigned long crc);

  // The site log entry and trace event of a gather's outcome.
  static void LogSyncResult(Site& site, const TransportStatus& status);
  // The file-list hook of a gather: whether the new list may be applied.
  static TransportStatus ApproveSiteFileList(const STDFileList& fileList, const Site& site);
  // The deletion hook of an action site's gather.
  static void NotifyActionDeleted(unsigned long actionId, const Site& site);
  // A changed epoch file starts a client reset and a new registration; changed property
  // questions purge their accepted answers and have the next report compare them.
  static void CheckActionSiteEpoch(const STDFileList& fileList, const Site& site);
  // True when either file is missing or both hold the same bytes; false when the
  // lengths differ or a file cannot be read.
  static bool SameFileContents(const FileLocation& a, const FileLocation& b);

  // For tests: where "now" comes from (Instant::Now unless set).
  using Clock = Instant (*)();
  static void SetClockForTests(Clock clock);
  // For tests: the real clock and no last run.
  static void ResetForTests();

private:
  // The epoch file's first line as the agent's epoch setting; nothing when it cannot be read.
  static void StoreEpochSetting(const FileLocation& epoch);
  GatherManager() = default;
  // One site of the automatic gather: the due test, the retry gate,
  // the gather and its outcome.
  void GatherOneSite(Site& site, bool selected);
};
