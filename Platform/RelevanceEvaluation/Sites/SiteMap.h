// SiteMap: the per-site record of the site map registry (SiteMapHolder), which owns it;
// the engine walks the list through the context's site callbacks and reads the fields,
// so they keep this order and are public. A map is built from a site folder's site data
// file, never from a loaded site.
#pragma once

#include <cstdint>

#include "Platform/RelevanceEvaluation/Sites/SiteType.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/URLs/URL.h"

// How a site is gathered: its publisher's repeat, the user's repeat, only by hand, or not.
enum class ScheduleOption : uint32_t { publisherRepeat = 0, customRepeat = 1, manual = 2, disabled = 3 };

class SiteMap {
public:
  SiteMap(const FileLocation& folder, const Stringy& name, const URL& locator, const SiteType& type, uint32_t orderKey,
          Instant startDate, Instant gatherTime, ScheduleOption scheduleOption, uint32_t version,
          uint32_t publisherRepeat, uint32_t userRepeat);
  SiteMap(const SiteMap&) = delete;
  SiteMap& operator=(const SiteMap&) = delete;

  // The gather URL (fragment included) with its %XX escapes decoded.
  const Stringy& SiteLocatorDecoded() const;
  // Takes the new gather URL and decodes it afresh.
  void SetSiteLocator(const URL& url);

  SiteMap* next = nullptr;  // the registry's list link
  FileLocation folder;
  Stringy name;
  URL locator;
  SiteType type;
  uint32_t orderKey;  // the list's first sort key
  Instant startDate;
  Instant gatherTime;
  ScheduleOption scheduleOption;
  uint32_t version;
  uint32_t publisherRepeat;  // seconds
  uint32_t userRepeat;       // seconds
  mutable Stringy decodedLocator;
};
