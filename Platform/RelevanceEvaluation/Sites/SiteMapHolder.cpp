/*
 * Keeps the registry of sites as one sorted linked list that owns its records. FindAll rebuilds it
 * from the site data files in the data folder, and the other methods then add, change, find or
 * remove records by name or URL. Insert and Remove are where the list changes and where instance
 * goes up, so a reader can notice that its pointers may be out of date. Nothing here locks.
 */
#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"

#include <cstring>

#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/StoredStringyFile.h"

SiteMap* SiteMapHolder::list = nullptr;
uint32_t SiteMapHolder::instance = 0;
const SiteMap* SiteMapHolder::currentSite = nullptr;

namespace {

uint32_t ReadUint32(FileReader& reader) {
  unsigned char bytes[4];
  reader >> Data(bytes, sizeof bytes);
  return ReadBigEndian32(bytes);
}

// The file holds whole seconds. They are widened to 64 bits before the multiplication, since a
// 32-bit product would wrap from 4295 seconds on.
Instant ReadTime(FileReader& reader) { return Instant(int64_t(ReadUint32(reader)) * 1000000); }

// A folder that cannot be deleted is left in place, and the scan in FindAll goes on.
void DeleteFolder(const FileLocation& folder) {
  try {
    FileUtilities::DeleteBelowDataDirectoryTree(folder);
  } catch (...) {
  }
}

}  // namespace

SiteMap* SiteMapHolder::FindByName(const Stringy& name) {
  for (SiteMap* map = list; map; map = map->next)
    if (map->name.EqualIgnoringCase(name)) return map;
  return nullptr;
}

// Walks the links rather than the records, so the head needs no special case. Records are ordered
// by orderKey, then name: with (1, "b"), (2, "a") and (2, "c") in the list, (2, "b") goes between
// the last two. A full tie goes after the records already there.
void SiteMapHolder::Insert(SiteMap* map) {
  SiteMap** at = &list;
  while (*at && (*at)->orderKey < map->orderKey) at = &(*at)->next;
  while (*at && (*at)->orderKey == map->orderKey && (*at)->name.Compare(map->name) <= 0) at = &(*at)->next;
  map->next = *at;
  *at = map;
  ++instance;
}

void SiteMapHolder::Remove(SiteMap* map) {
  for (SiteMap** at = &list; *at; at = &(*at)->next) {
    if (*at != map) continue;
    *at = map->next;
    // Cleared before the delete so that currentSite never points to a freed record.
    if (currentSite == map) currentSite = nullptr;
    delete map;
    ++instance;
    return;
  }
}

// An unchanged name, URL and type return the existing record as it is, and the other arguments are
// ignored. Otherwise the old record is deleted before the new one is built, so pointers to it die
// here and no argument may refer into it.
const SiteMap* SiteMapHolder::SiteAdded(const FileLocation& folder, const Stringy& name, const URL& url,
                                        const SiteType& type, unsigned long orderKey, const Instant& start,
                                        const Instant& lastGather, ScheduleOption option, unsigned long version,
                                        unsigned long publisherRepeat, unsigned long userRepeat) {
  SiteMap* old = FindByName(name);
  if (old && old->locator == url && old->type == type) return old;
  if (old) Remove(old);
  SiteMap* map = new SiteMap(folder, name, url, type, static_cast<uint32_t>(orderKey), start, lastGather, option,
                             static_cast<uint32_t>(version), static_cast<uint32_t>(publisherRepeat),
                             static_cast<uint32_t>(userRepeat));
  Insert(map);
  return map;
}

void SiteMapHolder::SiteDeleted(const Stringy& name) {
  if (SiteMap* map = FindByName(name)) Remove(map);
}

// Changes the record in place, as the other setters do: an unknown name is ignored, and instance
// stays the same because neither the list nor its order changes.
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

void SiteMapHolder::SetSiteLocator(const URL& oldURL, const URL& newURL) {
  for (SiteMap* map = list; map; map = map->next) {
    if (map->locator == oldURL) {
      map->SetSiteLocator(newURL);
      return;
    }
  }
}

const SiteMap* SiteMapHolder::SearchForSiteLocator(const URL& url) {
  // Sites without a URL must not count as the same site, so an empty one matches nothing.
  if (url.Length() == 0) return nullptr;
  for (const SiteMap* map = list; map; map = map->next)
    if (map->locator.Length() != 0 && map->locator == url) return map;
  return nullptr;
}

const SiteMap* SiteMapHolder::SearchForSiteName(const Stringy& name) { return FindByName(name); }

void SiteMapHolder::ReleaseAll() {
  while (list) Remove(list);
}

// Reads the fields strictly in file order into locals and hands them out only after the last one
// was read. A failure therefore leaves the caller's variables as they were.
bool SiteMapHolder::GetSiteLocatorFromSiteDataFile(const Stringy& name, URL& url, SiteType& type,
                                                   unsigned long& orderKey, Instant& start, Instant& lastGather,
                                                   ScheduleOption& option, unsigned long& version,
                                                   unsigned long& publisherRepeat, unsigned long& userRepeat) {
  try {
    FileReadingPath path(StoragePath::GetSiteDataFileLocation(name));
    FileReader reader(path, 0);
    Stringy text;
    ReadStringy(text, reader);
    if (text != cSiteDataIdentification) return false;
    ReadStringy(text, reader);
    if (text != cSiteDataVersion) return false;
    ReadStringy(text, reader);
    SiteType readType(text.GetText());
    ReadStringy(text, reader);
    URL readURL(text);
    uint32_t readOrderKey = ReadUint32(reader);
    ReadStringy(text, reader);  // the From text
    Instant created = ReadTime(reader);
    Instant gathered = ReadTime(reader);
    // Read only to move past it; without this call the option and the fields after it would be
    // taken from the wrong bytes.
    ReadTime(reader);  // the last scheduled time
    uint32_t readOption = ReadUint32(reader);
    uint32_t readUserRepeat = ReadUint32(reader);
    uint32_t readPublisherRepeat = ReadUint32(reader);
    uint32_t readVersion = ReadUint32(reader);

    url = readURL;
    type = readType;
    orderKey = readOrderKey;
    start = created;
    lastGather = gathered;
    option = static_cast<ScheduleOption>(readOption);
    userRepeat = readUserRepeat;
    publisherRepeat = readPublisherRepeat;
    version = readVersion;
    return true;
  } catch (...) {
    return false;
  }
}

// Empties the registry, then adds a record for each site folder whose data file can be read. One
// unreadable file makes the result false but does not end the scan. With cleanUp the folders of
// unreadable sites and of losing duplicates are deleted from disk.
bool SiteMapHolder::FindAll(bool cleanUp, void (*found)(const URL&, const Stringy&),
                            void (*failed)(const Stringy&, const URL&)) {
  ReleaseAll();
  if (!StoragePath::ExistsDataLocation()) return true;
  bool allRead = true;
  for (FileLoop loop(StoragePath::GetDataLocation()); loop.Unfinished(); ++loop) {
    const FileItem& item = loop.Item();
    if (!item.IsDirectory() || StoragePath::IsReservedFileLocation(loop.Current())) continue;
    Stringy name(item.Name());
    URL url;
    SiteType type;
    unsigned long orderKey = 0, version = 0, publisherRepeat = 0, userRepeat = 0;
    Instant start, lastGather;
    ScheduleOption option = ScheduleOption::publisherRepeat;
    if (!GetSiteLocatorFromSiteDataFile(name, url, type, orderKey, start, lastGather, option, version, publisherRepeat,
                                        userRepeat)) {
      allRead = false;
      if (cleanUp) {
        // The url is still empty here, because a failed read assigns nothing; only the name tells
        // the receiver which site it was.
        if (failed) failed(name, url);
        DeleteFolder(loop.Current());
      }
      continue;
    }
    // Comes before the duplicate test, so it also reports a folder that is then dropped.
    if (found) found(url, name);
    if (const SiteMap* twin = SearchForSiteLocator(url)) {
      // Of two folders with one URL the later gather wins, and a tie keeps the one found first:
      // against a twin gathered at 200, a folder gathered at 200 is dropped and one at 300
      // replaces it.
      if (twin->gatherTime >= lastGather) {
        if (cleanUp) DeleteFolder(loop.Current());
        continue;
      }
      // Must come before Remove, which frees the record that holds this folder.
      if (cleanUp) DeleteFolder(twin->folder);
      Remove(const_cast<SiteMap*>(twin));
    }
    SiteAdded(loop.Current(), name, url, type, orderKey, start, lastGather, option, version, publisherRepeat,
              userRepeat);
  }
  return allRead;
}
