// SiteMapHolder: the process-wide registry of SiteMap records, one per site folder of the
// data folder, built from the leading fields of the site data files and kept in step
// with the sites. It owns the maps, kept in one list ascending by order key and then by
// name (strcmp order), a new map after every map not greater than it. Every insertion
// and removal raises the change count. Static members only; main thread only.
#pragma once

#include <cstdint>

#include "Platform/RelevanceEvaluation/Sites/SiteMap.h"

class SiteMapHolder {
public:
  static constexpr const char* cSiteDataIdentification = ">MarvenClient Site Data File";
  static constexpr const char* cSiteDataVersion = ">Version 1.0.5";

  // Rebuilds the list from the data folder's site folders. Of two folders with the same
  // gather URL the one gathered later stays (the first met, on a tie); with cleanUp the
  // other's folder is deleted, and so is every folder whose site data file cannot be
  // read, after failed(name, URL). found(URL, name) hears of each readable folder. True
  // when every folder was readable.
  static bool FindAll(bool cleanUp, void (*found)(const URL&, const Stringy&),
                      void (*failed)(const Stringy&, const URL&));

  // The map of that name (ignoring case) when it has this URL and type; otherwise the
  // old map of that name goes and a new one is inserted.
  static const SiteMap* SiteAdded(const FileLocation& folder, const Stringy& name, const URL& url, const SiteType& type,
                                  unsigned long orderKey, const Instant& start, const Instant& lastGather,
                                  ScheduleOption option, unsigned long version, unsigned long publisherRepeat,
                                  unsigned long userRepeat);
  static void SiteDeleted(const Stringy& name);

  // Update the map of that name (ignoring case); nothing when there is none.
  static void SetGatherState(const Stringy& name, const Instant& lastGather, unsigned long version);
  static void SetStartDate(const Stringy& name, const Instant& start);
  static void SetPublisherRepeat(const Stringy& name, unsigned long seconds);
  static void SetUserRepeat(const Stringy& name, unsigned long seconds);
  static void SetScheduleOption(const Stringy& name, ScheduleOption option);
  // The map whose URL equals the old one takes the new one.
  static void SetSiteLocator(const URL& oldURL, const URL& newURL);

  // The first map whose URL is set and equals the given, non-empty one; null if none.
  static const SiteMap* SearchForSiteLocator(const URL& url);
  // The first map whose name equals the given one ignoring case; null if none.
  static const SiteMap* SearchForSiteName(const Stringy& name);

  static void ReleaseAll();

  // The leading fields of the site data file of the named site folder; false when it
  // cannot be read or its identification or version text differs. Times are seconds in
  // the file.
  static bool GetSiteLocatorFromSiteDataFile(const Stringy& name, URL& url, SiteType& type, unsigned long& orderKey,
                                             Instant& start, Instant& lastGather, ScheduleOption& option,
                                             unsigned long& version, unsigned long& publisherRepeat,
                                             unsigned long& userRepeat);

  // What the engine sees: the first map, the map of the site being evaluated, and the
  // change count.
  static const SiteMap* GetSiteMapList() { return list; }
  static const SiteMap* GetCurrentSiteMap() { return currentSite; }
  static unsigned long GetSiteMapInstance() { return instance; }
  // Set by the evaluation; cleared when that map is removed.
  static void SetCurrentSiteMap(const SiteMap* map) { currentSite = map; }

private:
  static SiteMap* FindByName(const Stringy& name);
  static void Insert(SiteMap* map);
  static void Remove(SiteMap* map);

  static SiteMap* list;
  static uint32_t instance;
  static const SiteMap* currentSite;
};
