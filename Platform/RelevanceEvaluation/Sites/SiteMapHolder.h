// SiteMapHolder: the process-wide registry of SiteMap records, one per site folder of
// the data folder, built from the leading fields of the site data files and kept in
// step with the live sites. It is what the evaluation engine sees of the sites and what
// the query tools read, without loading any site. Main thread only; static members only.
//
// List order: ascending by order key, and among equal keys ascending by name in byte
// order; a new map goes after every map that is not greater than it.
#pragma once

#include <cstdint>

#include "Platform/RelevanceEvaluation/Sites/SiteMap.h"

class SiteMapHolder {
public:
  SiteMapHolder() = delete;

  static constexpr const char* cSiteDataIdentification = ">MarvenClient Site Data File";
  static constexpr const char* cSiteDataVersion = ">Version 1.0.5";

  using FoundCallback = void (*)(const URL&, const Stringy&);
  using FailedCallback = void (*)(const Stringy&, const URL&);

  // Rebuilds the list from the data folder's site folders; false when any site data file
  // could not be read. With cleanUp, a folder whose site data file is missing or
  // malformed, and the loser of two folders with one gather URL, are deleted; a file that
  // exists but cannot be read now (access, I/O, resources) is reported and kept.
  static bool FindAll(bool cleanUp, FoundCallback found, FailedCallback failed);

  // The map of that name (ignoring case) when its URL and type are equal; otherwise a
  // new map, replacing that one.
  static const SiteMap* SiteAdded(const FileLocation& folder, const Stringy& name, const URL& locator,
                                  const SiteType& type, unsigned long orderKey, const Instant& start,
                                  const Instant& lastGather, ScheduleOption option, unsigned long version,
                                  unsigned long publisherRepeat, unsigned long userRepeat);
  static void SiteDeleted(const Stringy& name);

  // Each updates the map of that name (ignoring case), if any.
  static void SetGatherState(const Stringy& name, const Instant& lastGather, unsigned long version);
  static void SetStartDate(const Stringy& name, const Instant& start);
  static void SetPublisherRepeat(const Stringy& name, unsigned long seconds);
  static void SetUserRepeat(const Stringy& name, unsigned long seconds);
  static void SetScheduleOption(const Stringy& name, ScheduleOption option);
  // The map whose URL equals `from` takes `to`.
  static void SetSiteLocator(const URL& from, const URL& to);

  // The first map whose URL is set and equals the given, non-empty URL.
  static const SiteMap* SearchForSiteLocator(const URL& locator);
  // The first map whose name equals the given one ignoring case.
  static const SiteMap* SearchForSiteName(const Stringy& name);

  static void ReleaseAll();

  // The leading fields of the site data file of `name`: false when its identification
  // or version text differs; the file layer's errors (and FormatError for a damaged
  // stored text) pass on. Times are whole seconds made microseconds.
  static bool GetSiteLocatorFromSiteDataFile(const Stringy& name, URL& locator, SiteType& type, unsigned long& orderKey,
                                             Instant& start, Instant& lastGather, ScheduleOption& option,
                                             unsigned long& version, unsigned long& publisherRepeat,
                                             unsigned long& userRepeat);

  // What the engine sees through its site callbacks: the first map, the map of the site
  // being evaluated, and the change count.
  static const SiteMap* GetSiteMapList() { return list; }
  static const SiteMap* GetCurrentSiteMap() { return currentSite; }
  static unsigned long GetSiteMapInstance() { return instance; }
  static void SetCurrentSiteMap(const SiteMap* map) { currentSite = map; }

  static SiteMap* list;
  static unsigned long instance;  // raised by every insertion and removal
  // Set by the evaluation code; cleared when that map is removed.
  static const SiteMap* currentSite;

private:
  static void Insert(SiteMap* map);
  static void Remove(SiteMap* map);
  static SiteMap* FindByName(const Stringy& name);
};
