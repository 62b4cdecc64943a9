// SiteMap: the per-site record that the site map registry keeps, one per site folder,
// and that the evaluation engine walks through its `next` links. The registry
// (SiteMapHolder) owns every record.
#pragma once

#include <cstdint>

#include "Platform/RelevanceEvaluation/Sites/ScheduleOption.h"
#include "Platform/RelevanceEvaluation/Sites/SiteType.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/URLs/URL.h"

class SiteMap {
public:
  SiteMap(const FileLocation& folder, const Stringy& name, const URL& locator, const SiteType& type, uint32_t orderKey,
          const Instant& startDate, const Instant& gatherTime, ScheduleOption scheduleOption, uint32_t version,
          uint32_t publisherRepeat, uint32_t userRepeat);
  SiteMap(const SiteMap&) = delete;
  SiteMap& operator=(const SiteMap&) = delete;

  // The locator's text, fragment included, with %XX decoded; cached.
  const Stringy& SiteLocatorDecoded();
  // Replaces the locator and refreshes the cache.
  void SetSiteLocator(const URL& to);

  SiteMap* next = nullptr;
  FileLocation folder;
  Stringy name;
  URL locator;
  SiteType type;
  uint32_t orderKey;
  Instant startDate;
  Instant gatherTime;
  ScheduleOption scheduleOption;
  uint32_t version;
  uint32_t publisherRepeat;  // seconds
  uint32_t userRepeat;       // seconds
  Stringy decodedLocator;
};
