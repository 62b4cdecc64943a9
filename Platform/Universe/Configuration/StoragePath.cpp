/*
 * Builds the agent's file paths on demand and keeps the shared ones in one process-wide Layout.
 * The data, global and log folders hang below the root in that order, and each getter asks for its
 * parent first, so one call for the log folder creates the whole chain. The engine and inspector
 * paths hang below the library folder, which is either set or derived from the root. Site paths
 * are built afresh on each call, from the data folder or from a folder the caller gives.
 */
#include "Platform/Universe/Configuration/StoragePath.h"

#include <cstring>
#include <optional>
#include <string>
#include <strings.h>

#include "Platform/Universe/Configuration/ConfigurationImplementation.h"
#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/DataFolder.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/TemporaryFolder.h"

namespace {

// An empty slot means not set or not yet derived. A derived slot is filled once and then ignores
// later changes to its parent.
struct Layout {
  std::optional<FileLocation> executable;
  std::optional<FileLocation> root;
  std::optional<FileLocation> lib;
  std::optional<FileLocation> libDefault;
  std::optional<FileLocation> inspect;
  std::optional<FileLocation> engine;
  std::optional<FileLocation> data;  // kept only once the folder exists
  std::optional<FileLocation> stage;
  std::optional<FileLocation> global;
  std::optional<FileLocation> log;
};

// Getters hand out references into this one object, so a reference to a slot ends when
// ResetForTests empties it.
Layout& TheLayout() {
  static Layout layout;
  return layout;
}

// The parent argument is evaluated even when the slot is full, so a getter below a created folder
// still runs that step first.
const FileLocation& Cached(std::optional<FileLocation>& slot, const FileLocation& parent, const char* name) {
  if (!slot) slot = FileLocation(parent, name);
  return *slot;
}

// The folder is created before it is kept, so a creation that failed is tried again.
const FileLocation& CreatedFolder(std::optional<FileLocation>& slot, const FileLocation& parent, const char* name) {
  if (!slot) {
    FileLocation folder(parent, name);
    FileUtilities::ForceDirectoryExistence(folder);
    slot = folder;
  }
  return *slot;
}

// Zero padding keeps the parts in fixed places: 7 March 2024 with ".log" gives "20240307.log".
// Asking for the log folder creates it when needed.
FileLocation LogName(const DateRecord& date, const char* extension) {
  char name[StoragePath::cLogNameBytes];
  snprintf(name, sizeof name, "%04u%02u%02u%s", static_cast<unsigned>(date.year), static_cast<unsigned>(date.month),
           static_cast<unsigned>(date.day), extension);
  return FileLocation(StoragePath::GetLogLocation(), name);
}

// The text after the last "/", or the whole path.
const char* LastComponent(const FileLocation& location) {
  const char* path = location.FullPathName();
  const char* slash = strrchr(path, '/');
  // A path that ends in "/" gives the empty text. The result points into the path's own text and
  // must not outlive it.
  return slash ? slash + 1 : path;
}

FileLocation SiteFolder(const char* site) {
  // Null is tested first because IsReservedName reads the text. Refusing reserved names keeps a
  // site off the agent's own entries in the data folder, such as "__Global".
  if (!site || StoragePath::IsReservedName(site)) throw BadFileNameError();
  return MakeCheckedFileLocation(StoragePath::GetDataLocation(), site);
}

}  // namespace

void StoragePath::SetExecutableLocation(const FileLocation& location) { TheLayout().executable = location; }

void StoragePath::SetStorageLocation(const FileLocation& location) {
  TheLayout().root = location;
  // Only the path is handed over here; the folder itself is created by the first GetDataLocation.
  SetTemporaryFolder(FileLocation(location, cRESERVED_DIRECTORY_DATA));
  SetDataFolder(FileLocation(location, cRESERVED_DIRECTORY_DATA));
}

void StoragePath::SetLibLocation(const FileLocation& location) { TheLayout().lib = location; }

void StoragePath::ResetForTests() {
  TheLayout() = Layout();
  SetTemporaryFolder(FileLocation());
}

const FileLocation& StoragePath::GetExecutableLocation() {
  // Gives callers an object to refer to while no executable location is set.
  static const FileLocation none;
  return TheLayout().executable ? *TheLayout().executable : none;
}

const FileLocation& StoragePath::GetStorageLocation() {
  if (!TheLayout().root) throw UnsetStorageLocation();
  return *TheLayout().root;
}

const FileLocation& StoragePath::GetLibLocation() {
  // The set folder has its own slot, so it wins even after the default was derived and kept.
  if (TheLayout().lib) return *TheLayout().lib;
  return Cached(TheLayout().libDefault, GetStorageLocation(), cRESERVED_DIRECTORY_LIB);
}

const FileLocation& StoragePath::GetInspectLocation() {
  return Cached(TheLayout().inspect, GetLibLocation(), cRESERVED_DIRECTORY_INSPECT);
}

const FileLocation& StoragePath::GetEngineLocation() {
  return Cached(TheLayout().engine, GetLibLocation(), cRESERVED_FILENAME_ENGINE);
}

const FileLocation& StoragePath::GetDataLocation() {
  // Read before CreatedFolder fills the slot. If creation throws, the slot stays empty and the
  // next call counts as first again.
  bool first = !TheLayout().data;
  const FileLocation& data = CreatedFolder(TheLayout().data, GetStorageLocation(), cRESERVED_DIRECTORY_DATA);
  if (first) SetTemporaryFolder(data);
  return data;
}

bool StoragePath::ExistsDataLocation() {
  // A kept slot answers without a look at the disk; otherwise the entry is looked up, which needs
  // the root.
  if (TheLayout().data) return true;
  FileItem item;
  return item.TryToGet(FileLocation(GetStorageLocation(), cRESERVED_DIRECTORY_DATA));
}

const FileLocation& StoragePath::GetModuleStageLocation() {
  // This creates the data folder through the parent argument, but not the stage folder itself.
  return Cached(TheLayout().stage, GetDataLocation(), cRESERVED_DIRECTORY_MODULE_STAGE);
}

const FileLocation& StoragePath::GetGlobalLocation() {
  return CreatedFolder(TheLayout().global, GetDataLocation(), cRESERVED_DIRECTORY_GLOBAL);
}

const FileLocation& StoragePath::GetLogLocation() {
  return CreatedFolder(TheLayout().log, GetGlobalLocation(), cRESERVED_DIRECTORY_LOGGING);
}

// GetLogLocation already creates the global folder on its way, so the call after it finds that
// slot filled. Folders made before a failure stay, and a later Create goes on from there. An unset
// root also ends as false.
bool StoragePath::Create() {
  try {
    GetDataLocation();
    GetLogLocation();
    GetGlobalLocation();
    return true;
  } catch (...) {
    return false;
  }
}

FileLocation StoragePath::GetLogFileLocation(const DateRecord& date) {
  return LogName(date, cRESERVED_FILE_EXTENSION_SITE_LOG_FILE);
}

FileLocation StoragePath::GetBackupLogFileLocation(const DateRecord& date) {
  return LogName(date, cRESERVED_FILE_EXTENSION_SITE_BACKUP_LOG_FILE);
}

void StoragePath::GetDateFromNameInFileLocation(const FileLocation& location, uint32_t& year, uint32_t& month,
                                                uint32_t& day) {
  // "20240307.log" is read as 20240307, so the year is 2024, the month 307 / 100 = 3 and the day
  // 7. Nothing checks the calendar: 20241399 gives month 13 and day 99. A negative number counts
  // as 0.
  int32_t n = ConfigurationImplementation::AtoI(LastComponent(location));
  uint32_t value = n > 0 ? static_cast<uint32_t>(n) : 0;
  year = value / 10000;
  month = (value % 10000) / 100;
  day = value % 100;
}

FileLocation StoragePath::SiteAdviceLocation(const char* site) { return SiteFolder(site); }

FileLocation StoragePath::GetSiteDataFileLocation(const Stringy& site) {
  return FileLocation(SiteDataLocation(SiteFolder(site.GetText())), cRESERVED_SITE_SITEDATA);
}

FileLocation StoragePath::GetSiteDeletedStoreLocation(const Stringy& site) {
  return FileLocation(SiteDataLocation(SiteFolder(site.GetText())), cRESERVED_SITE_DELETED_STORE);
}

// This and the fixed-name joins after it only build a path; they neither create nor check the
// folder.
FileLocation StoragePath::SiteDataLocation(const FileLocation& folder) {
  return FileLocation(folder, cRESERVED_DIRECTORY_LOCAL);
}
FileLocation StoragePath::SiteNotationLocation(const FileLocation& folder) {
  return FileLocation(folder, cRESERVED_DIRECTORY_NOTATIONS);
}
FileLocation StoragePath::SiteGatherLocation(const FileLocation& folder) {
  return FileLocation(folder, cRESERVED_DIRECTORY_GATHERING);
}
FileLocation StoragePath::SiteDownloadLocation(const FileLocation& folder) {
  return FileLocation(folder, cRESERVED_DIRECTORY_DOWNLOAD);
}
FileLocation StoragePath::SiteFileList(const FileLocation& folder) {
  return FileLocation(folder, cRESERVED_SITE_FILELIST);
}
FileLocation StoragePath::SiteFileListNew(const FileLocation& folder) {
  return FileLocation(folder, cRESERVED_SITE_FILELIST_NEW);
}
FileLocation StoragePath::SiteMastheadLocation(const FileLocation& folder) {
  return FileLocation(folder, cRESERVED_SITE_MASTHEAD);
}
// The name differs from the other masthead only in the case of its first letter, so the two are
// separate files only where the file system respects case.
FileLocation StoragePath::SiteAlternateMastheadLocation(const FileLocation& folder) {
  return FileLocation(folder, cRESERVED_SITE_ALTERNATE_MASTHEAD);
}

// The name comes from the caller, hence the checked join; unlike SiteFolder, this makes no test
// for reserved names.
FileLocation StoragePath::StageLocation(const FileLocation& folder, const char* name) {
  return MakeCheckedFileLocation(folder, name);
}

FileLocation StoragePath::LocalSiteFile(const FileLocation& folder, const char* name) {
  return MakeCheckedFileLocation(folder, name);
}

// Only the simple name of the file counts, so files with equal simple names share one notation
// file in the folder.
FileLocation StoragePath::GetNotationFileLocation(const FileLocation& folder, const FileLocation& file) {
  Stringy name = SimpleName::Make(file);
  name += cRESERVED_FILE_EXTENSION_NOTATION;
  return FileLocation(folder, name.GetText());
}

FileLocation StoragePath::GetTempNotationFileLocation(const FileLocation& folder, const FileLocation& file) {
  Stringy name = SimpleName::Make(file);
  name += cRESERVED_FILE_EXTENSION_NOTATION_TEMP;
  return FileLocation(folder, name.GetText());
}

FileLocation StoragePath::MakeTempFileLocation(const char* folder, const char* suffix) {
  // A null suffix counts as empty and gives just "__".
  std::string name = std::string(cRESERVED_MARKER) + (suffix ? suffix : "");
  return FileLocation(MakeFileLocation(folder), name.c_str());
}

bool StoragePath::IsReservedName(const char* name) {
  // The counts 2 and 4 are the lengths of the two constants and must change with them. "__Global"
  // is reserved, "__OK1" and "_a" are not. The name must not be null.
  return strncasecmp(name, cRESERVED_MARKER, 2) == 0 && strncasecmp(name, cRESERVED_EXCEPTION_PREFIX, 4) != 0;
}

bool StoragePath::IsReservedFileLocation(const FileLocation& location) {
  return IsReservedName(LastComponent(location));
}

bool StoragePath::IsSiteIconFile(const FileLocation& location) {
  const char* name = LastComponent(location);
  return strcasecmp(name, cRESERVED_SITE_ICONFILENAME) == 0 ||
         strcasecmp(name, cRESERVED_SITE_ICONFILENAME_LARGE) == 0 ||
         strcasecmp(name, cRESERVED_SITE_ICONFILENAME_SMALL) == 0;
}

Stringy StoragePath::ConditionNameComponent(const Stringy& name) {
  const char* text = name.GetText();
  const char* last = text;
  // Each separator moves the start past itself, so "a\b/c" gives "c" and "a/" gives the empty
  // text.
  for (const char* p = text; *p; ++p) {
    if (*p == '\\' || *p == '/') last = p + 1;
  }
  return Stringy(last);
}
