// Site: one subscribed content site as the agent keeps it: its folders, gather URL,
// kind, version, gather schedule and statistics. Every site is in one list, Site::list,
// kept in name order (strcmp); the list owns its sites. On disk each site is its folder
// in the data folder and its site data file, "__Local/SiteData", written whole by Save
// (a staged file renamed over the old one, so a reader sees the old or the new file)
// and read back by Load at start-up. The site borrows its record in the site map
// registry (SiteMapHolder owns it). Main thread only.
//
// The site data file, numbers u32 big-endian, texts framed by WriteStringy, times u32
// whole seconds since 1970: identification, version, type text, gather URL, order key,
// From text, creation, last gather, last scheduled, schedule option, user repeat,
// publisher repeat, version, processing time (8 bytes little-endian microseconds),
// evaluation count, last-sync byte, carried byte, failed sync count, repeat multiplier
// count, message-file count with its entries (name, recorded size, time, report mark and
// the file's notation block), ">LastCountedtag", last server date, ">End".
#pragma once

#include <cstdint>

#include "Platform/Masthead/VYRMastheadSignaturePolicy.h"
#include "Platform/RelevanceEvaluation/Sites/ScheduleOption.h"
#include "Platform/RelevanceEvaluation/Sites/SiteMap.h"
#include "Platform/RelevanceEvaluation/Sites/SiteType.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TimeInterval.h"
#include "Platform/Universe/URLs/URL.h"

class InspectorContext;
class MessageFile;
class Site;

// Something a user interface could select and show.
class Selectable {
public:
  virtual ~Selectable() = default;
  // Tells the user interface about the object's state.
  virtual void SetStatusText() = 0;

  bool selected = false;  // nothing in the agent sets it
};

// What a gather asks of the evaluation afterwards: a bit set.
using GatherAfterActionFlags = uint32_t;
constexpr GatherAfterActionFlags cGatherAfterActionFastRestart = 1;

struct SiteStatistics {
  explicit SiteStatistics(Site* site) : site(site) {}

  Site* site;
  Instant creationTime;
  Instant lastGatherTime;
  Instant lastScheduledTime;
  TimeInterval processingTime;
  uint32_t evaluationCount = 0;
  bool lastSyncSucceeded = true;
  uint32_t failedSyncCount = 0;
  // Cleared on every successful gather and never raised here; the gather scheduler
  // scales the repeat interval by this count plus one.
  uint32_t repeatMultiplierCount = 0;
};

// One of the repeat periods a schedule offers.
struct SitePeriod {
  const char* description;
  uint32_t seconds;
};

struct SiteSchedule {
  static constexpr uint32_t cDefaultRepeat = 86400;  // seconds
  static constexpr unsigned long cPeriodCount = 11;
  static const SitePeriod periods[cPeriodCount];

  // The period at the index; "Day" past the table.
  static const SitePeriod& PeriodAt(unsigned long index);
  // The first period not shorter than the seconds, else the last.
  static const SitePeriod& PeriodForSeconds(uint32_t seconds);
  // The seconds of the first period whose description the text begins with; a day when
  // none.
  static uint32_t SecondsForDescription(const char* text);

  // Option, user repeat and publisher repeat, as the site data file holds them.
  void Read(FileReader& reader);
  void Write(FileWriter& writer) const;

  ScheduleOption option = cSchedulePublisherRepeat;
  uint32_t userRepeat = cDefaultRepeat;       // seconds
  uint32_t publisherRepeat = cDefaultRepeat;  // seconds
};

class Site : public Selectable {
public:
  // The identification and version texts are the registry's (SiteMapHolder).
  static constexpr const char* cLastCountedText = ">LastCountedtag";
  static constexpr const char* cEndText = ">End";
  // Stored times are u32 seconds: earlier ones are stored as the first, later ones as
  // the last.
  static constexpr uint32_t cLatestStoredSecond = 4294967295u;

  // Version values with a meaning for the gather.
  static constexpr uint32_t cNoVersion = 0;
  static constexpr uint32_t cNoVersionEither = 4294967295u;
  static constexpr uint32_t cVersionInTransition = 4294967294u;

  // Creates the five folders and registers the site's map, then links the site into the
  // list: a failure leaves neither an entry nor a map behind. The flag is unused.
  Site(const Stringy& name, const URL& gatherURL, const SiteType& type, bool, const Stringy& fromText);
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;
  // Unlinks the site and removes its notation and download folders and the reserved
  // HTML files of its folder; a file that cannot be removed is traced and left.
  ~Site() override;

  void SetStatusText() override {}

  // Null when the name is not available.
  static Site* CreateSite(const SiteType& type, const URL& gatherURL, const char* name, const char* fromText);
  // False for a null or empty name and for one equal, ignoring case, to a site's name.
  static bool SiteNameAvailable(const char* name);
  static Site* FindSite(const URL& gatherURL);
  // Destroys the site, deletes its folder tree and removes its map.
  static void DeleteSite(Site& site);
  static void ReleaseAll();
  static void DestroyAll();

  // Reads the site data file of the named folder into a new site of the list. Null when
  // the stored masthead names another gather URL (the site is deleted). FormatError for
  // a wrong identification or version, a name in use, an operator site without
  // `actionSite`, a message-file entry, or a stored masthead without a gather URL:
  // the site and its map are removed, the folder stays. MastheadNotRelevant: the site
  // is deleted with its files. Any other failure also removes the site and its map and
  // passes on.
  static Site* Load(const Stringy& name, const Site* actionSite);
  // Writes the site data file whole and clears the changed flag; on failure the old file
  // stays, the flag stays set and the error passes on.
  void Save(unsigned long orderKey);
  // Save with the order key of the site's map; nothing when the registry has none.
  void Save();

  // Each marks the site changed and tells the registry.
  void SetSiteLocator(const URL& locator);
  void SetPublisherRepeat(unsigned long seconds);
  void SetUserRepeat(unsigned long seconds);
  void SetScheduleOption(ScheduleOption option);
  void SetVersion(unsigned long siteVersion);
  void SetLastScheduled(Instant& when);

  // These leave the changed flag alone.
  void SetRequiredVersion(unsigned long siteVersion) { requiredVersion = static_cast<uint32_t>(siteVersion); }
  void FinishedSiteEvaluation() { ++statistics.evaluationCount; }
  void AddProcessingTime(const TimeInterval& interval) { statistics.processingTime += interval; }
  // A non-zero value is added to the flags; 0 clears them.
  void SetActionAfterGather(GatherAfterActionFlags flags);
  GatherAfterActionFlags GetActionAfterGather() const { return actionAfterGather; }

  void FinishedSync(bool ok);
  void MarkForAutomaticGather();
  bool MarkedForAutomaticGather() const;
  void FixInvalidGatherDates();
  void ResetStatistics();

  bool IsOperatorSite() const { return type.IsOperator(); }
  bool IsAnyActionSite() const { return type.IsAction(); }
  bool IsMasterActionSite() const { return type.IsMasterAction(); }
  const Stringy& GetOperatorName() const { return type.GetOperatorName(); }
  uint32_t GetOperatorSequenceNumber() const { return type.GetSequenceNumber(); }
  // The gather URL's text, fragment included, with %XX decoded; made once.
  const Stringy& SiteLocatorDecoded() const;
  // The CRC-32 of the gather URL's text, fragment included: how the server names a site
  // in its commands.
  uint32_t GatherURLCrc() const;
  void SetMasterActionType() { type.SetMasterActionType(); }

  // The site owns its message files, a list whose head is the newest.
  MessageFile* AddMessageFile(const FileLocation& location);
  // The file at exactly the location, or null.
  MessageFile* FindMessageFile(const FileLocation& location) const;
  // Destroys the file (its entries leave the advice list first).
  void DeleteMessageFile(MessageFile* file);
  unsigned long MessageFileCount() const;
  // Whether a message file has changed or is missing; MessageFileError for a file gone.
  bool FileChangedOrMissing();
  // The gather URL becomes the "file" URL of the first message file; nothing without one.
  void InternalizeLocation();
  // Reads every message file into the advice list as new; false on a stop request.
  bool NewAdviceFilesToAdviceList();

  static unsigned long Count();
  static bool IsEmpty() { return list == nullptr; }
  static unsigned long CountSelected();

  // The engine context under which Load judges a stored masthead's relevance; the agent
  // sets its own. Null is the engine's default context.
  static InspectorContext* guardContext;
  // Where the destructor traces what it could not remove; the agent installs its debug
  // trace. Null traces nothing.
  static void (*problemTrace)(const char* text);

  static Site* list;

  const SiteMap* map = nullptr;
  FileLocation siteFolder;
  FileLocation dataFolder;
  FileLocation notationFolder;
  FileLocation gatherFolder;
  FileLocation downloadFolder;
  Site* next = nullptr;
  MessageFile* firstFile = nullptr;
  Stringy name;
  URL gatherURL;
  SiteType type;
  uint8_t carried = 0;  // kept from the site data file and written back
  bool markedForEvaluation = true;
  uint32_t version = 0;
  uint32_t requiredVersion = 0;
  Stringy fromText;
  Stringy organizationDisplay;                  // not saved
  mutable Stringy decodedLocator;               // not saved
  MastheadType mastheadType = cNoMastheadType;  // not saved
  SiteStatistics statistics{this};
  SiteSchedule schedule;
  Instant automaticGatherTime;
  GatherAfterActionFlags actionAfterGather = 0;
  Instant lastServerDate;
  bool changed = false;

private:
  void Link();
  void Unlink();
  void WriteData(FileWriter& writer, uint32_t orderKey) const;
  void WriteSiteMessageFileInfo(FileWriter& writer) const;
  void ReadSiteMessageFileInfo(FileReader& reader);
  void ReadRest(FileReader& reader, const Site* actionSite);
};

// SiteLoop: walks Site::list from its head, in the list's name order. It borrows the
// sites: the current one must stay in the list until the loop has moved past it, so a
// loop that deletes sites keeps the next one itself.
//     for (SiteLoop loop; loop.Unfinished(); ++loop) use(*loop.Current());
class SiteLoop {
public:
  SiteLoop() : current(Site::list) {}

  Site* Current() const { return current; }
  bool Unfinished() const { return current != nullptr; }
  SiteLoop& operator++() {
    current = current->next;
    return *this;
  }

private:
  Site* current;
};

// The organization text shown for a masthead: its organization common name, or when
// that is empty its organization text up to the first ','.
class Masthead;
Stringy OrganizationDisplayText(const Masthead& masthead);
