#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"

#include <cstring>
#include <strings.h>

#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/StoredStringyFile.h"

SiteMap* SiteMapHolder::list = nullptr;
unsigned long SiteMapHolder::instance = 0;
const SiteMap* SiteMapHolder::currentSite = nullptr;

namespace {

constexpr int64_t cMicrosecondsPerSecond = 1000000;

uint32_t ReadU32(FileReader& reader) {
  unsigned char bytes[4];
  reader >> Data(bytes, sizeof bytes);
  return ReadBigEndian32(bytes);
}

Instant ReadTime(FileReader& reader) { return Instant(static_cast<int64_t>(ReadU32(reader)) * cMicrosecondsPerSecond); }

bool SameName(const Stringy& a, const Stringy& b) { return strcasecmp(a.GetText(), b.GetText()) == 0; }

// A map sorts before another by order key, then by name in byte order.
bool Greater(const SiteMap& a, const SiteMap& b) {
  if (a.orderKey != b.orderKey) return a.orderKey > b.orderKey;
  return std::strcmp(a.name.GetText(), b.name.GetText()) > 0;
}

enum class SiteDataReading { read, malformed, unreadable };

struct SiteDataFields {
  URL locator;
  SiteType type;
  unsigned long orderKey = 0;
  Instant start;
  Instant lastGather;
  ScheduleOption option = cSchedulePublisherRepeat;
  unsigned long version = 0;
  unsigned long publisherRepeat = 0;
  unsigned long userRepeat = 0;
};

// Only a file that is missing or whose bytes are wrong is malformed; one that exists but
// cannot be read now may be fine tomorrow, so it must not be deleted.
SiteDataReading ReadSiteData(const Stringy& name, SiteDataFields& fields) {
  try {
    bool matches = SiteMapHolder::GetSiteLocatorFromSiteDataFile(
        name, fields.locator, fields.type, fields.orderKey, fields.start, fields.lastGather, fields.option,
        fields.version, fields.publisherRepeat, fields.userRepeat);
    return matches ? SiteDataReading::read : SiteDataReading::malformed;
  } catch (const FileNotFoundError&) {
    return SiteDataReading::malformed;
  } catch (const DirectoryNotFoundError&) {
    return SiteDataReading::malformed;
  } catch (const EndOfFileError&) {
    return SiteDataReading::malformed;
  } catch (const FormatError&) {
    return SiteDataReading::malformed;
  } catch (const FileIOError&) {
    return SiteDataReading::unreadable;
  } catch (const BadFileNameError&) {
    return SiteDataReading::unreadable;
  }
}

void DeleteSiteFolder(const FileLocation& folder) {
  try {
    FileUtilities::DeleteBelowDataDirectoryTree(folder);
  } catch (const FileIOError&) {
    // What could not be deleted stays; the next start tries again.
  }
}

}  // namespace

bool SiteMapHolder::GetSiteLocatorFromSiteDataFile(const Stringy& name, URL& locator, SiteType& type,
                                                   unsigned long& orderKey, Instant& start, Instant& lastGather,
                                                   ScheduleOption& option, unsigned long& version,
                                                   unsigned long& publisherRepeat, unsigned long& userRepeat) {
  FileReadingPath path(StoragePath::GetSiteDataFileLocation(name));
  FileReader reader(path, 0);
  Stringy text;
  ReadStringy(text, reader);
  if (std::strcmp(text.GetText(), cSiteDataIdentification) != 0) return false;
  ReadStringy(text, reader);
  if (std::strcmp(text.GetText(), cSiteDataVersion) != 0) return false;
  ReadStringy(text, reader);
  type = SiteType(text.GetText());
  ReadStringy(text, reader);
  locator = URL(ConstData(text));
  orderKey = ReadU32(reader);
  ReadStringy(text, reader);  // the From text
  start = ReadTime(reader);
  lastGather = ReadTime(reader);
  ReadU32(reader);  // the last scheduled time
  option = static_cast<ScheduleOption>(ReadU32(reader));
  userRepeat = ReadU32(reader);
  publisherRepeat = ReadU32(reader);
  version = ReadU32(reader);
  return true;
}

bool SiteMapHolder::FindAll(bool cleanUp, FoundCallback found, FailedCallback failed) {
  ReleaseAll();
  if (!StoragePath::ExistsDataLocation()) return true;
  bool allRead = true;
  for (FileLoop loop(StoragePath::GetDataLocation()); loop.Unfinished(); ++loop) {
    const FileLocation& folder = loop.Current();
    if (!loop.Item().IsDirectory() || StoragePath::IsReservedFileLocation(folder)) continue;
    Stringy name(folder.Name());
    SiteDataFields fields;
    SiteDataReading reading = ReadSiteData(name, fields);
    if (reading != SiteDataReading::read) {
      allRead = false;
      if (cleanUp) {
        if (failed != nullptr) failed(name, fields.locator);
        if (reading == SiteDataReading::malformed) DeleteSiteFolder(folder);
      }
      continue;
    }
    if (found != nullptr) found(fields.locator, name);
    if (const SiteMap* earlier = SearchForSiteLocator(fields.locator)) {
      if (earlier->gatherTime.Microseconds() >= fields.lastGather.Microseconds()) {
        if (cleanUp) DeleteSiteFolder(folder);
        continue;
      }
      if (cleanUp) DeleteSiteFolder(earlier->folder);
      Remove(const_cast<SiteMap*>(earlier));
    }
    SiteAdded(folder, name, fields.locator, fields.type, fields.orderKey, fields.start, fields.lastGather,
              fields.option, fields.version, fields.publisherRepeat, fields.userRepeat);
  }
  return allRead;
}

const SiteMap* SiteMapHolder::SiteAdded(const FileLocation& folder, const Stringy& name, const URL& locator,
                                        const SiteType& type, unsigned long orderKey, const Instant& start,
                                        const Instant& lastGather, ScheduleOption option, unsigned long version,
                                        unsigned long publisherRepeat, unsigned long userRepeat) {
  SiteMap* existing = FindByName(name);
  if (existing != nullptr) {
    if (existing->locator == locator && existing->type == type) return existing;
    Remove(existing);
  }
  SiteMap* map = new SiteMap(folder, name, locator, type, static_cast<uint32_t>(orderKey), start, lastGather, option,
                             static_cast<uint32_t>(version), static_cast<uint32_t>(publisherRepeat),
                             static_cast<uint32_t>(userRepeat));
  Insert(map);
  return map;
}

void SiteMapHolder::SiteDeleted(const Stringy& name) {
  if (SiteMap* map = FindByName(name)) Remove(map);
}

void SiteMapHolder::SetGatherState(const Stringy& name, const Instant& lastGather, unsigned long version) {
  if (SiteMap* map = FindByName(name)) {
    map->gatherTime = lastGather;
    map->version = static_cast<uint32_t>(version);
  }
}

void SiteMapHolder::SetStartDate(const Stringy& name, const Instant& start) {
  if (SiteMap* map = FindByName(name)) map->startDate = start;
}

void SiteMapHolder::SetPublisherRepeat(const Stringy& name, unsigned long seconds) {
  if (SiteMap* map = FindByName(name)) map->publisherRepeat = static_cast<uint32_t>(seconds);
}

void SiteMapHolder::SetUserRepeat(const Stringy& name, unsigned long seconds) {
  if (SiteMap* map = FindByName(name)) map->userRepeat = static_cast<uint32_t>(seconds);
}

void SiteMapHolder::SetScheduleOption(const Stringy& name, ScheduleOption option) {
  if (SiteMap* map = FindByName(name)) map->scheduleOption = option;
}

void SiteMapHolder::SetSiteLocator(const URL& from, const URL& to) {
  for (SiteMap* map = list; map != nullptr; map = map->next) {
    if (map->locator == from) {
      map->SetSiteLocator(to);
      return;
    }
  }
}

const SiteMap* SiteMapHolder::SearchForSiteLocator(const URL& locator) {
  if (locator.Length() == 0) return nullptr;
  for (const SiteMap* map = list; map != nullptr; map = map->next)
    if (map->locator.Length() > 0 && map->locator == locator) return map;
  return nullptr;
}

const SiteMap* SiteMapHolder::SearchForSiteName(const Stringy& name) { return FindByName(name); }

void SiteMapHolder::ReleaseAll() {
  while (list != nullptr) Remove(list);
}

SiteMap* SiteMapHolder::FindByName(const Stringy& name) {
  for (SiteMap* map = list; map != nullptr; map = map->next)
    if (SameName(map->name, name)) return map;
  return nullptr;
}

void SiteMapHolder::Insert(SiteMap* map) {
  SiteMap** link = &list;
  while (*link != nullptr && !Greater(**link, *map)) link = &(*link)->next;
  map->next = *link;
  *link = map;
  ++instance;
}

void SiteMapHolder::Remove(SiteMap* map) {
  for (SiteMap** link = &list; *link != nullptr; link = &(*link)->next) {
    if (*link != map) continue;
    *link = map->next;
    if (currentSite == map) currentSite = nullptr;
    delete map;
    ++instance;
    return;
  }
}
