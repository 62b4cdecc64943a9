#include "Platform/RelevanceEvaluation/Sites/SiteMap.h"

#include "Platform/Universe/URLs/URLDecoder.h"

SiteMap::SiteMap(const FileLocation& folder, const Stringy& name, const URL& locator, const SiteType& type,
                 uint32_t orderKey, const Instant& startDate, const Instant& gatherTime, ScheduleOption scheduleOption,
                 uint32_t version, uint32_t publisherRepeat, uint32_t userRepeat)
    : folder(folder),
      name(name),
      locator(locator),
      type(type),
      orderKey(orderKey),
      startDate(startDate),
      gatherTime(gatherTime),
      scheduleOption(scheduleOption),
      version(version),
      publisherRepeat(publisherRepeat),
      userRepeat(userRepeat) {
  SiteLocatorDecoded();
}

const Stringy& SiteMap::SiteLocatorDecoded() {
  if (decodedLocator.GetLength() == 0) decodedLocator = URLToStringy(locator.TextWithFragment());
  return decodedLocator;
}

void SiteMap::SetSiteLocator(const URL& to) {
  locator = to;
  decodedLocator = Stringy();
  SiteLocatorDecoded();
}
