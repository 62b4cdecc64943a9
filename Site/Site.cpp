/*
 * Keeps the agent's list of subscribed sites and moves each between memory, its data file and the
 * site map registry. A site enters through the constructor, which makes its folders, registers a
 * map and links it; Load goes the same way through CreateSite, then fills the fields from the data
 * file. WriteData on one side and Load with ReadRest on the other spell out one byte sequence, so
 * a field added to one needs the same place in the other. Setters change memory and set the
 * changed flag, and the file follows when Save runs. Destroying a site leaves its folder on disk,
 * while DeleteSite removes the folder tree too.
 */
#include "Site/Site.h"

#include <cstring>
#include <strings.h>

#include "Platform/Universe/Checksums/CRC.h"
#include "Platform/GuardReceiver/GuardReceiver.h"
#include "Platform/Masthead/Masthead.h"
#include "Platform/Masthead/MastheadErrors.h"
#include "Platform/RelevanceEvaluation/AdviceSiteFileFormat.h"
#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/Files/StoredStringyFile.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Time/Stopwatch.h"
#include "Platform/Universe/URLs/URLDecoder.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/NotationFile.h"
#include "VYRClient/ServiceLoop/UIConnect.h"

Site* Site::list = nullptr;
InspectorContext* Site::guardContext = nullptr;
void (*Site::problemTrace)(const char*) = nullptr;

// The rows must stay in rising order of seconds, because PeriodForSeconds takes the first that is
// long enough. No description begins with another one, so SecondsForDescription does not depend on
// the order.
const SitePeriod SiteSchedule::periods[SiteSchedule::cPeriodCount] = {
    {"Fifteen Minutes", 900}, {"Half Hour", 1800}, {"Hour", 3600},          {"Eight Hours", 28800},
    {"Half Day", 43200},      {"Day", 86400},      {"Two Days", 172800},    {"Week", 604800},
    {"Two Weeks", 1209600},   {"Month", 2419200},  {"Two Months", 4838400},  // a month is 28 days
};

namespace {

constexpr int64_t cMicrosecondsPerSecond = 1000000;
// Index of the "Day" row in the table above; it has to move with that row if periods are inserted
// before it.
constexpr unsigned long cDayPeriod = 5;

// The most significant byte comes first: 00 01 51 80 reads as 86400.
uint32_t ReadU32(FileReader& reader) {
  unsigned char bytes[4];
  reader >> Data(bytes, sizeof bytes);
  return ReadBigEndian32(bytes);
}

void WriteU32(FileWriter& writer, uint32_t value) {
  unsigned char bytes[4];
  WriteBigEndian32(bytes, value);
  writer << ConstData(bytes, sizeof bytes);
}

uint8_t ReadByte(FileReader& reader) {
  unsigned char byte;
  reader >> Data(&byte, 1);
  return byte;
}

void WriteByte(FileWriter& writer, uint8_t value) { writer << ConstData(&value, 1); }

// The widening to 64 bits must come before the multiplication, since the microseconds of even a
// few hours exceed 32 bits.
Instant ReadTime(FileReader& reader) { return Instant(static_cast<int64_t>(ReadU32(reader)) * cMicrosecondsPerSecond); }

// Whole seconds; what 32 unsigned bits cannot hold is clamped to their range.
void WriteTime(FileWriter& writer, const Instant& time) {
  // The division drops the fraction, so a time of 1.9 seconds is stored as 1 and comes back as
  // exactly 1 second. A zero time survives the round trip, which MarkedForAutomaticGather relies
  // on.
  int64_t seconds = time.Microseconds() / cMicrosecondsPerSecond;
  if (seconds < 0) seconds = 0;
  if (seconds > int64_t(Site::cLatestStoredSecond)) seconds = Site::cLatestStoredSecond;
  WriteU32(writer, static_cast<uint32_t>(seconds));
}

bool TextIs(const Stringy& text, const char* expected) { return std::strcmp(text.GetText(), expected) == 0; }

void Trace(const char* text) {
  if (Site::problemTrace != nullptr) Site::problemTrace(text);
}

// Removes every file of the folder, then the folder; what cannot go is traced.
void DeleteFolderOfFiles(const FileLocation& folder) {
  // The site destructor calls this, so exceptions must end here: one leaving a destructor would
  // terminate the process. The inner try lets the loop go on to the next file after a failed
  // deletion.
  try {
    for (FileLoop loop(folder); loop.Unfinished(); ++loop) {
      // Subfolders are passed over, not emptied; the walk does not descend.
      if (!loop.Item().IsFile()) continue;
      try {
        FileUtilities::DeleteFile(loop.Current());
      } catch (...) {
        Trace("Site file could not be deleted");
      }
    }
    if (FileItem().TryToGet(folder)) FileUtilities::DeleteDirectory(folder);
  } catch (...) {
    Trace("Site folder could not be deleted");
  }
}

}  // namespace

Stringy OrganizationDisplayText(const Masthead& masthead) {
  if (masthead.organizationCommonName.GetLength() > 0) return masthead.organizationCommonName;
  const Stringy& organization = masthead.organization;
  // Without a common name, "North Office, Building 2" is shown as "North Office"; a text with no
  // comma is shown whole.
  const char* comma = std::strchr(organization.GetText(), ',');
  if (comma == nullptr) return organization;
  return Stringy(organization.GetText(), static_cast<unsigned long>(comma - organization.GetText()));
}

const SitePeriod& SiteSchedule::PeriodAt(unsigned long index) {
  return index < cPeriodCount ? periods[index] : periods[cDayPeriod];
}

const SitePeriod& SiteSchedule::PeriodForSeconds(uint32_t seconds) {
  // 3600 gives "Hour", 5000 gives "Eight Hours", and 5000000, longer than the last row, falls
  // through to "Two Months".
  for (const SitePeriod& period : periods)
    if (period.seconds >= seconds) return period;
  return periods[cPeriodCount - 1];
}

uint32_t SiteSchedule::SecondsForDescription(const char* text) {
  if (text == nullptr) return cDefaultRepeat;
  // The comparison covers just the length of the description and respects case: "Hourly" gives
  // 3600, while "hour" matches nothing and gives the default of 86400.
  for (const SitePeriod& period : periods)
    if (std::strncmp(text, period.description, std::strlen(period.description)) == 0) return period.seconds;
  return cDefaultRepeat;
}

void SiteSchedule::Read(FileReader& reader) {
  option = static_cast<ScheduleOption>(ReadU32(reader));
  userRepeat = ReadU32(reader);
  publisherRepeat = ReadU32(reader);
}

void SiteSchedule::Write(FileWriter& writer) const {
  WriteU32(writer, option);
  WriteU32(writer, userRepeat);
  WriteU32(writer, publisherRepeat);
}

// Members are initialized in the order the class declares them, and the later folder paths are
// built from siteFolder and dataFolder, so those two must stay declared ahead of the others.
Site::Site(const Stringy& name, const URL& gatherURL, const SiteType& type, bool, const Stringy& fromText)
    : siteFolder(StoragePath::SiteAdviceLocation(name.GetText())),
      dataFolder(StoragePath::SiteDataLocation(siteFolder)),
      notationFolder(StoragePath::SiteNotationLocation(dataFolder)),
      gatherFolder(StoragePath::SiteGatherLocation(dataFolder)),
      downloadFolder(StoragePath::SiteDownloadLocation(siteFolder)),
      name(name),
      gatherURL(gatherURL),
      type(type),
      fromText(fromText) {
  // Set before the map is registered, because the registry receives this creation time.
  statistics.creationTime = Instant::Now();
  // Each folder is listed after the one its path was derived from.
  for (const FileLocation* folder : {&siteFolder, &dataFolder, &notationFolder, &gatherFolder, &downloadFolder})
    FileUtilities::ForceDirectoryExistence(*folder);
  map =
      SiteMapHolder::SiteAdded(siteFolder, name, gatherURL, type, 0, statistics.creationTime, statistics.lastGatherTime,
                               schedule.option, version, schedule.publisherRepeat, schedule.userRepeat);
  // Linked last: a site whose construction failed must not stay in the list.
  Link();
}

Site::~Site() {
  // Deleting a file takes it off the front of the list, which is what moves firstFile on and ends
  // the loop. Its advice list entries go first, while the file object still exists; a failure
  // there is traced and the file is deleted all the same.
  while (firstFile != nullptr) {
    MessageFile* file = firstFile;
    try {
      AdviceList::TheAdviceList().Problematic(*file, false);
    } catch (...) {
      Trace("Site file entries could not be removed");
    }
    delete file;  // unlinks itself
  }
  Unlink();
  DeleteFolderOfFiles(notationFolder);
  DeleteFolderOfFiles(downloadFolder);
  try {
    for (TypedFileLoop loop(siteFolder, AdviceFileTypes::HTML()); loop.Unfinished(); ++loop) {
      // Other HTML files in the site folder are kept, as this destructor also runs for sites that
      // stay subscribed and are loaded again later.
      if (!loop.Item().IsFile() || !StoragePath::IsReservedFileLocation(loop.Current())) continue;
      try {
        FileUtilities::DeleteFile(loop.Current());
      } catch (...) {
        Trace("Site file could not be deleted");
      }
    }
  } catch (...) {
    Trace("Site folder could not be read");
  }
}

// Walks a pointer to the link itself, so inserting at the head needs no special case. The order is
// by byte value, so "Zeta" comes before "alpha", and a name equal to an existing one would go
// after it.
void Site::Link() {
  Site** at = &list;
  while (*at != nullptr && std::strcmp((*at)->name.GetText(), name.GetText()) <= 0) at = &(*at)->next;
  next = *at;
  *at = this;
}

// Does nothing to the list when the site is not in it, so the destructor can call it without
// checking.
void Site::Unlink() {
  for (Site** at = &list; *at != nullptr; at = &(*at)->next) {
    if (*at == this) {
      *at = next;
      break;
    }
  }
  next = nullptr;
}

Site* Site::CreateSite(const SiteType& type, const URL& gatherURL, const char* name, const char* fromText) {
  if (!SiteNameAvailable(name)) return nullptr;
  // The list owns the new site; callers get a borrowed pointer and end its life through DeleteSite
  // or ReleaseAll.
  return new Site(Stringy(name), gatherURL, type, false, Stringy(fromText));
}

bool Site::SiteNameAvailable(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  for (SiteLoop sites; sites.Unfinished(); ++sites)
    if (strcasecmp(sites.Current()->name.GetText(), name) == 0) return false;
  return true;
}

// If several sites share the gather URL, the first in name order is returned.
Site* Site::FindSite(const URL& gatherURL) {
  for (SiteLoop sites; sites.Unfinished(); ++sites)
    if (sites.Current()->gatherURL == gatherURL) return sites.Current();
  return nullptr;
}

void Site::DeleteSite(Site& site) {
  // The copy is needed because the name is still used after the site and its own name are gone.
  // The caller's reference is dead once this returns.
  Stringy name(site.name);
  delete &site;
  FileUtilities::DeleteBelowDataDirectoryTree(StoragePath::SiteAdviceLocation(name.GetText()));
  SiteMapHolder::SiteDeleted(name);
}

// Each destructor unlinks its site and so advances the head; without that the loop would delete
// the same site twice. Folders and registry entries are not removed here as DeleteSite does.
void Site::ReleaseAll() {
  while (list != nullptr) delete list;
}

void Site::DestroyAll() { ReleaseAll(); }

// The order key is passed in because the site does not hold it; the registry's map does.
void Site::WriteData(FileWriter& writer, uint32_t orderKey) const {
  WriteStringy(Stringy(SiteMapHolder::cSiteDataIdentification), writer);
  WriteStringy(Stringy(SiteMapHolder::cSiteDataVersion), writer);
  WriteStringy(type.AsString(), writer);
  WriteStringy(Stringy(gatherURL.TextWithFragment()), writer);
  WriteU32(writer, orderKey);
  WriteStringy(fromText, writer);
  WriteTime(writer, statistics.creationTime);
  WriteTime(writer, statistics.lastGatherTime);
  WriteTime(writer, statistics.lastScheduledTime);
  schedule.Write(writer);
  WriteU32(writer, version);
  writer << statistics.processingTime;
  WriteU32(writer, statistics.evaluationCount);
  WriteByte(writer, statistics.lastSyncSucceeded ? 1 : 0);
  WriteByte(writer, carried);
  WriteU32(writer, statistics.failedSyncCount);
  WriteU32(writer, statistics.repeatMultiplierCount);
  WriteSiteMessageFileInfo(writer);
  // This tag tells ReadRest that a server date follows. The end text after the date is written but
  // not read back.
  WriteStringy(Stringy(cLastCountedText), writer);
  WriteTime(writer, lastServerDate);
  WriteStringy(Stringy(cEndText), writer);
}

void Site::WriteSiteMessageFileInfo(FileWriter& writer) const {
  WriteU32(writer, static_cast<uint32_t>(MessageFileCount()));
  for (MessageFile* file = firstFile; file != nullptr; file = file->next) {
    // Just the file name is stored; reading joins it to the site folder again.
    WriteStringy(Stringy(file->Location().Name()), writer);
    WriteU32(writer, file->recordedSize);
    WriteTime(writer, file->recordedTime);
    WriteU32(writer, file->report ? 1 : 0);
    file->GetNotationFile().WriteNotations(writer);
  }
}

void Site::ReadSiteMessageFileInfo(FileReader& reader) {
  uint32_t count = ReadU32(reader);
  for (uint32_t i = 0; i < count; ++i) {
    // The four fixed fields are read before anything is decided about the entry, so the reader
    // stands at the notation block whichever way it goes.
    Stringy fileName;
    ReadStringy(fileName, reader);
    uint32_t size = ReadU32(reader);
    Instant time = ReadTime(reader);
    bool report = ReadU32(reader) != 0;
    FileLocation location;
    try {
      location = StoragePath::LocalSiteFile(siteFolder, fileName.GetText());
    } catch (const BadFileNameError&) {
      // A stored name that cannot be a file of the site folder makes the whole data file invalid,
      // unlike a file that is merely absent, which costs one entry.
      throw FormatError();
    }
    FileItem item;
    if (!item.TryToGet(location) || !item.IsFile()) {
      // Dropped with its notations; the next save lists the files kept.
      NotationFile::SkipNotations(reader);
      changed = true;
      continue;
    }
    // The object gets the size and time recorded in the data file, not those the file has now. The
    // site owns it from here, so if restoring the notations throws, Load's cleanup of the site
    // destroys it too.
    MessageFile* file = new MessageFile(*this, location, size, time);
    file->report = report;
    NotationFile::RestoreNotations(*file, reader, AdviceList::TheAdviceList());
  }
}

MessageFile* Site::AddMessageFile(const FileLocation& location) {
  MessageFile* file = new MessageFile(*this, location);
  changed = true;
  return file;
}

MessageFile* Site::FindMessageFile(const FileLocation& location) const {
  for (MessageFile* file = firstFile; file != nullptr; file = file->next)
    if (file->Location() == location) return file;
  return nullptr;
}

void Site::DeleteMessageFile(MessageFile* file) {
  delete file;
  changed = true;
}

unsigned long Site::MessageFileCount() const {
  unsigned long count = 0;
  for (const MessageFile* file = firstFile; file != nullptr; file = file->next) ++count;
  return count;
}

bool Site::FileChangedOrMissing() {
  // Stops at the first file that qualifies, so later ones are not examined.
  for (MessageFile* file = firstFile; file != nullptr; file = file->next)
    if (file->FileChanged() || file->missing) return true;
  return false;
}

void Site::InternalizeLocation() {
  if (firstFile != nullptr) gatherURL = MakeFileURL(firstFile->Location());
}

bool Site::NewAdviceFilesToAdviceList() {
  Stopwatch stopwatch;
  uint64_t total = 0;
  // A first pass adds up the lengths to set the progress range; the second reads the files. Files
  // of 100 and 50 bytes give a range of 150 and amounts of 0, 100 and 150. A file that cannot be
  // found adds nothing in either pass.
  for (MessageFile* file = firstFile; file != nullptr; file = file->next) {
    FileItem item;
    if (item.TryToGet(file->Location())) total += static_cast<uint64_t>(item.Length());
  }
  // Clamped to 32 bits because unsigned long is that narrow on some platforms.
  UIConnect::ProgressSetRange(total > 0xFFFFFFFFull ? 0xFFFFFFFFul : static_cast<unsigned long>(total));
  stopwatch.Start();
  UIConnect::ProgressSetAmount(0);
  unsigned long progressBase = 0;
  AdviceList& list = AdviceList::TheAdviceList();
  for (MessageFile* file = firstFile; file != nullptr; file = file->next) {
    // A stop leaves here before the statistics are touched, so an interrupted run counts neither
    // as an evaluation nor as processing time.
    if (!list.NewAdviceFile(*file, progressBase)) return false;
    FileItem item;
    if (item.TryToGet(file->Location())) progressBase += static_cast<unsigned long>(item.Length());
    UIConnect::ProgressSetAmount(progressBase);
  }
  AddProcessingTime(stopwatch.ElapsedTime());
  FinishedSiteEvaluation();
  return true;
}

void Site::Save(unsigned long orderKey) {
  // Staged and renamed over the old file: the registry deletes a site whose data file
  // it cannot read, so a crash or a full disk must never leave half of one.
  AdviceList::TheAdviceList().FlushDirty(*this);
  WriteFileWhole(StoragePath::GetSiteDataFileLocation(name), [&](FileWritingPath& path) {
    FileWriter writer(path, 0);
    WriteData(writer, static_cast<uint32_t>(orderKey));
  });
  // Reached only when the write did not throw, so a failed save is still seen as pending.
  changed = false;
}

void Site::Save() {
  if (const SiteMap* found = SiteMapHolder::SearchForSiteName(name)) Save(found->orderKey);
}

// Expects the reader just past the From text, where Load leaves it.
void Site::ReadRest(FileReader& reader, const Site* actionSite) {
  statistics.creationTime = ReadTime(reader);
  // Zero stands for no recorded creation time; the site then starts now, and the registry is told
  // the same instant.
  if (statistics.creationTime.Microseconds() == 0) {
    statistics.creationTime = Instant::Now();
    SiteMapHolder::SetStartDate(name, statistics.creationTime);
    changed = true;
  }
  statistics.lastGatherTime = ReadTime(reader);
  statistics.lastScheduledTime = ReadTime(reader);
  schedule.Read(reader);
  // Held back until the rest is read: SetVersion reports version and last gather time together, so
  // the registry hears of neither if reading the message files fails.
  uint32_t storedVersion = ReadU32(reader);
  reader >> statistics.processingTime;
  statistics.evaluationCount = ReadU32(reader);
  statistics.lastSyncSucceeded = ReadByte(reader) != 0;
  carried = ReadByte(reader);
  statistics.failedSyncCount = ReadU32(reader);
  statistics.repeatMultiplierCount = ReadU32(reader);
  ReadSiteMessageFileInfo(reader);
  Stringy text;
  ReadStringy(text, reader);
  // With any other text in this place, such as the end text, there is no date to read and the
  // value is a zero time.
  lastServerDate = TextIs(text, cLastCountedText) ? ReadTime(reader) : Instant();
  SetVersion(storedVersion);

  if (type.IsOperator()) {
    // An operator site does not get its own masthead read in Load and copies these two fields
    // instead. The action site must therefore have finished loading first, as Load sets its
    // organization text only after ReadRest.
    if (actionSite == nullptr) throw FormatError();
    organizationDisplay = actionSite->organizationDisplay;
    mastheadType = actionSite->mastheadType;
  }
}

Site* Site::Load(const Stringy& name, const Site* actionSite) {
  FileReadingPath path(StoragePath::GetSiteDataFileLocation(name));
  FileReader reader(path, 0);
  Stringy text;
  ReadStringy(text, reader);
  if (!TextIs(text, SiteMapHolder::cSiteDataIdentification)) throw FormatError();
  ReadStringy(text, reader);
  if (!TextIs(text, SiteMapHolder::cSiteDataVersion)) throw FormatError();
  ReadStringy(text, reader);
  SiteType type(text.GetText());
  ReadStringy(text, reader);
  URL gatherURL{ConstData(text)};
  ReadU32(reader);  // the order key is the registry's
  Stringy from;
  ReadStringy(from, reader);
  Site* site = CreateSite(type, gatherURL, name.GetText(), from.GetText());
  // Thrown outside the try block on purpose of ownership: nothing was created, and the name
  // belongs to a site already in the list, which the cleanup below must not touch.
  if (site == nullptr) throw FormatError();

  bool otherGatherURL = false;
  try {
    site->ReadRest(reader, actionSite);
    if (!type.IsOperator()) {
      FileLocation mastheadFile = StoragePath::SiteMastheadLocation(site->siteFolder);
      GuardReceiver guard(guardContext);
      Masthead masthead;
      masthead.Load(mastheadFile, mastheadFile, guard);
      if (!masthead.relevant) throw MastheadNotRelevant();
      if (masthead.gatherURL.Length() == 0) throw FormatError();
      // Only noted here and acted on after the try block. If DeleteSite ran inside and threw, the
      // catch-all would delete the same site a second time.
      otherGatherURL = !(masthead.gatherURL == site->gatherURL);
      site->organizationDisplay = OrganizationDisplayText(masthead);
      site->mastheadType = masthead.type;
    }
  } catch (const MastheadNotRelevant&) {
    DeleteSite(*site);
    throw;
  } catch (...) {
    // The folder stays for the registry and the agent core to judge.
    delete site;
    SiteMapHolder::SiteDeleted(name);
    throw;
  }
  if (otherGatherURL) {
    DeleteSite(*site);
    return nullptr;
  }
  return site;
}

void Site::SetSiteLocator(const URL& locator) {
  // The registry is given the old URL along with the new one, so this call must come before the
  // assignment.
  SiteMapHolder::SetSiteLocator(gatherURL, locator);
  gatherURL = locator;
  // An empty text makes SiteLocatorDecoded decode again; otherwise it would go on returning the
  // old locator.
  decodedLocator = Stringy();
  changed = true;
}

void Site::SetPublisherRepeat(unsigned long seconds) {
  schedule.publisherRepeat = static_cast<uint32_t>(seconds);
  SiteMapHolder::SetPublisherRepeat(name, seconds);
  changed = true;
}

void Site::SetUserRepeat(unsigned long seconds) {
  schedule.userRepeat = static_cast<uint32_t>(seconds);
  SiteMapHolder::SetUserRepeat(name, seconds);
  changed = true;
}

void Site::SetScheduleOption(ScheduleOption option) {
  schedule.option = option;
  SiteMapHolder::SetScheduleOption(name, option);
  changed = true;
}

void Site::SetVersion(unsigned long siteVersion) {
  version = static_cast<uint32_t>(siteVersion);
  SiteMapHolder::SetGatherState(name, statistics.lastGatherTime, version);
  changed = true;
}

void Site::SetLastScheduled(Instant& when) {
  statistics.lastScheduledTime = when;
  changed = true;
}

void Site::SetActionAfterGather(GatherAfterActionFlags flags) {
  if (flags == 0)
    actionAfterGather = 0;
  else
    actionAfterGather |= flags;
}

void Site::FinishedSync(bool ok) {
  statistics.lastSyncSucceeded = ok;
  // A failure adds to the failure count and leaves the last gather time, the repeat multiplier and
  // the required version as they were.
  if (ok) {
    statistics.lastGatherTime = Instant::Now();
    statistics.failedSyncCount = 0;
    statistics.repeatMultiplierCount = 0;
    SiteMapHolder::SetGatherState(name, statistics.lastGatherTime, version);
    requiredVersion = 0;
  } else {
    ++statistics.failedSyncCount;
  }
  changed = true;
}

// The two zero times with a zero multiplier are themselves the mark that MarkedForAutomaticGather
// tests, so no separate flag is stored. Since these values are saved, the mark outlasts a restart;
// a new site carries it from the start.
void Site::MarkForAutomaticGather() {
  statistics.lastGatherTime = Instant();
  statistics.lastScheduledTime = Instant();
  statistics.repeatMultiplierCount = 0;
  statistics.failedSyncCount = 0;
  SiteMapHolder::SetGatherState(name, statistics.lastGatherTime, version);
  automaticGatherTime = Instant::Now();
  changed = true;
}

bool Site::MarkedForAutomaticGather() const {
  return statistics.lastGatherTime.Microseconds() == 0 && statistics.lastScheduledTime.Microseconds() == 0 &&
         statistics.repeatMultiplierCount == 0;
}

// Clears the same gather times as MarkForAutomaticGather but keeps the failure count, and saves at
// once. The changed flag is set before Save, so it remains set if the save fails or finds no map.
void Site::FixInvalidGatherDates() {
  statistics.lastGatherTime = Instant();
  statistics.lastScheduledTime = Instant();
  statistics.repeatMultiplierCount = 0;
  SiteMapHolder::SetGatherState(name, statistics.lastGatherTime, version);
  changed = true;
  Save();
}

void Site::ResetStatistics() {
  changed = true;
  // Folds the history into one average run: 12 seconds over 4 evaluations become 3 seconds over 1.
  // The check avoids a division by zero.
  if (statistics.evaluationCount != 0)
    statistics.processingTime =
        TimeInterval(statistics.processingTime.Microseconds() / static_cast<int64_t>(statistics.evaluationCount));
  statistics.evaluationCount = 1;
}

const Stringy& Site::SiteLocatorDecoded() const {
  // The reference returned points at this cached text, so its content changes after
  // SetSiteLocator.
  if (decodedLocator.GetLength() == 0 && gatherURL.Length() > 0)
    decodedLocator = URLToStringy(gatherURL.TextWithFragment());
  return decodedLocator;
}

unsigned long Site::Count() {
  unsigned long count = 0;
  for (SiteLoop sites; sites.Unfinished(); ++sites) ++count;
  return count;
}

unsigned long Site::CountSelected() {
  unsigned long count = 0;
  for (SiteLoop sites; sites.Unfinished(); ++sites)
    if (sites.Current()->selected) ++count;
  return count;
}

uint32_t Site::GatherURLCrc() const {
  const ConstData text = gatherURL.TextWithFragment();
  uint32_t crc;
  StartCRC(crc);
  ReceiveCRC(crc, text.Start(), text.Length());
  FinalCRC(crc);
  return crc;
}
