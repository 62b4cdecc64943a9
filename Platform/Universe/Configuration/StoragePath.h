// StoragePath: the one place that knows where the agent keeps its files. Three base
// locations are set from outside (the storage root, the library folder, the executable);
// every other location is derived from them with the cRESERVED_* names and no other
// literal. Derived locations are built on first use and kept; the data, global and log
// folders are also created then, and a folder whose creation failed is tried again on the
// next call. Names from outside (sites, modules) join a folder only through the checked
// join, and a site name may not be a reserved name. All members are static; main thread
// only, not locked.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Time/DateRecord.h"

class URL;

// A location below the storage root was asked for before the root was set.
VYR_EXCEPTION_CLASS(UnsetStorageLocation);

class StoragePath {
public:
  static constexpr const char* cRESERVED_SETTINGS_LOCATION =
      "HKEY_LOCAL_MACHINE\\Software\\Vantir\\MarvenClient\\Settings\\";
  static constexpr const char* cRESERVED_DIRECTORY_MODULE_STAGE = "__Stage";
  static constexpr const char* cRESERVED_DIRECTORY_LIB = "VYRLib";
  static constexpr const char* cRESERVED_DIRECTORY_INSPECT = "Inspectors";
  static constexpr const char* cRESERVED_DIRECTORY_NEW_INSPECT = "NewInspectors";
  static constexpr const char* cRESERVED_FILENAME_ENGINE = "libEngine.so";
  static constexpr const char* cRESERVED_DIRECTORY_DATA = "__VYRData";
  static constexpr const char* cRESERVED_DIRECTORY_GLOBAL = "__Global";
  static constexpr const char* cRESERVED_FILENAME_GLOBAL_OPTIONS = "Options";
  static constexpr const char* cRESERVED_FILENAME_TEMPORARY_BITMAP = "addsite.bmp";
  static constexpr const char* cRESERVED_FILENAME_ACTION_MASTHEAD = "__action.slm";
  static constexpr const char* cRESERVED_FILENAME_RELAYLIST = "Relays.dat";
  static constexpr const char* cRESERVED_FILENAME_REVOCATIONSTORE = "__revocations";
  static constexpr const char* cRESERVED_DIRECTORY_LOGGING = "Logs";
  static constexpr const char* cRESERVED_TECH_SUPPRT_SITE_NAME = "Vantir";
  static constexpr const char* cRESERVED_SITE_ICONFILENAME = "siteicon.bmp";
  static constexpr const char* cRESERVED_SITE_ICONFILENAME_SMALL = "siteicos.bmp";
  static constexpr const char* cRESERVED_SITE_ICONFILENAME_LARGE = "siteicol.bmp";
  static constexpr const char* cRESERVED_PROFILE_FILENAME = "Profile.htm";
  static constexpr const char* cRESERVED_PROFILE_TEMPNAME = "__ofile.htm";
  static constexpr const char* cRESERVED_APPEND_FILENAME = "__appendfile";
  static constexpr const char* cRESERVED_DIRECTORY_DOWNLOAD = "__Download";
  static constexpr const char* cRESERVED_DIRECTORY_LOCAL = "__Local";
  static constexpr const char* cRESERVED_DIRECTORY_NOTATIONS = "Tmp";
  static constexpr const char* cRESERVED_DIRECTORY_GATHERING = "Get";
  static constexpr const char* cRESERVED_SITE_FILELIST = "FileList";
  static constexpr const char* cRESERVED_SITE_FILELIST_NEW = "FileLNew";
  static constexpr const char* cRESERVED_SITE_MASTHEAD = "Masthead";
  static constexpr const char* cRESERVED_SITE_ALTERNATE_MASTHEAD = "masthead";
  static constexpr const char* cRESERVED_SITE_DELETED_STORE = "Deleted";
  static constexpr const char* cRESERVED_SITE_SITEDATA = "SiteData";
  static constexpr const char* cRESERVED_SITE_PROFILE = "SiteVars";
  static constexpr const char* cRESERVED_MARKER = "__";
  static constexpr const char* cRESERVED_EXCEPTION_PREFIX = "__ok";
  static constexpr const char* cRESERVED_EXTENSION = ".htm";
  static constexpr const char* cRESERVED_EXTENSION_LONG = ".html";
  static constexpr const char* cRESERVED_FILE_EXTENSION_TEXT = ".txt";
  static constexpr const char* cRESERVED_DELETE_PREFIX = "__del";
  static constexpr const char* cRESERVED_FILE_EXTENSION_ADVICE_FILE = ".slf";
  static constexpr const char* cRESERVED_FILE_EXTENSION_ADVICE_POOL = ".slg";
  static constexpr const char* cRESERVED_FILE_EXTENSION_SITE_DEFINITION = ".slm";
  static constexpr const char* cRESERVED_FILE_EXTENSION_KVO_FILE = ".kvo";
  static constexpr const char* cRESERVED_FILE_EXTENSION_SITE_LOG_FILE = ".log";
  static constexpr const char* cRESERVED_FILE_EXTENSION_SITE_BACKUP_LOG_FILE = ".bkg";
  static constexpr const char* cRESERVED_FILE_EXTENSION_NOTATION_TEMP = ".tmp";
  static constexpr const char* cRESERVED_FILE_EXTENSION_NOTATION = ".dat";
  static constexpr const char* cRESERVED_FILE_EXTENSION_DLL = ".so";
  static constexpr const char* cRESERVED_FILE_EXTENSION_SITE_DATA = "";
  static constexpr const char* cRESERVED_FILE_EXTENSION_PREFERENCES = "";
  static constexpr const char* cRESERVED_FILE_EXTENSION_PROFILE = "";

  // Size of the buffer a daily log name is written into, in bytes.
  static constexpr size_t cLogNameBytes = 100;

  // Each keeps a copy; cached derived locations stay as they are. Setting the root also
  // makes its data folder the file layer's temporary folder.
  static void SetExecutableLocation(const FileLocation& location);
  static void SetStorageLocation(const FileLocation& location);
  static void SetLibLocation(const FileLocation& location);
  // Forgets every location set or derived and restores the default temporary folder, as
  // at start-up. For tests only: the agent sets its layout once.
  static void ResetForTests();

  // The empty location until SetExecutableLocation.
  static const FileLocation& GetExecutableLocation();
  // UnsetStorageLocation before SetStorageLocation, here and in every location below it.
  static const FileLocation& GetStorageLocation();
  // The folder SetLibLocation gave, else root/VYRLib.
  static const FileLocation& GetLibLocation();
  static const FileLocation& GetInspectLocation();
  static const FileLocation& GetEngineLocation();

  // root/__VYRData, created on first use; also the temporary location.
  static const FileLocation& GetDataLocation();
  static const FileLocation& GetTemporaryLocation() { return GetDataLocation(); }
  // Whether the data folder is built or exists now; never creates it.
  static bool ExistsDataLocation();
  static const FileLocation& GetModuleStageLocation();
  // data/__Global and global/Logs, created on first use.
  static const FileLocation& GetGlobalLocation();
  static const FileLocation& GetLogLocation();
  // Builds the data, log and global folders; false when any step threw.
  static bool Create();

  // log/yyyymmdd.log and log/yyyymmdd.bkg.
  static FileLocation GetLogFileLocation(const DateRecord& date);
  static FileLocation GetBackupLogFileLocation(const DateRecord& date);
  // The file's name read as a number n: year n / 10000, month (n mod 10000) / 100, day
  // n mod 100; zeros for a name without leading digits.
  static void GetDateFromNameInFileLocation(const FileLocation& location, uint32_t& year, uint32_t& month,
                                            uint32_t& day);

  // Site folders by site name: data/site, and data/site/__Local/SiteData or /Deleted.
  // BadFileNameError for a name that is no plain folder name or is reserved.
  static FileLocation SiteAdviceLocation(const char* site);
  static FileLocation GetSiteDataFileLocation(const Stringy& site);
  static FileLocation GetSiteDeletedStoreLocation(const Stringy& site);

  // Fixed names within a given site folder.
  static FileLocation SiteDataLocation(const FileLocation& folder);
  static FileLocation SiteNotationLocation(const FileLocation& folder);
  static FileLocation SiteGatherLocation(const FileLocation& folder);
  static FileLocation SiteDownloadLocation(const FileLocation& folder);
  static FileLocation SiteFileList(const FileLocation& folder);
  static FileLocation SiteFileListNew(const FileLocation& folder);
  static FileLocation SiteMastheadLocation(const FileLocation& folder);
  static FileLocation SiteAlternateMastheadLocation(const FileLocation& folder);
  // folder/name through the checked join (BadFileNameError).
  static FileLocation StageLocation(const FileLocation& folder, const char* name);
  static FileLocation LocalSiteFile(const FileLocation& folder, const char* name);

  // folder/ the file's simple name + ".dat", or + ".tmp" while it is written.
  static FileLocation GetNotationFileLocation(const FileLocation& folder, const FileLocation& file);
  static FileLocation GetTempNotationFileLocation(const FileLocation& folder, const FileLocation& file);

  // folder/"__" + suffix.
  static FileLocation MakeTempFileLocation(const char* folder, const char* suffix);

  // The name begins with "__" and not with "__ok", ignoring case.
  static bool IsReservedFileLocation(const FileLocation& location);
  static bool IsReservedName(const char* name);
  static bool IsSiteIconFile(const FileLocation& location);

  // The text after the last backslash or "/", or the whole text.
  static Stringy ConditionNameComponent(const Stringy& name);

  // The folder name for a new site: the registered name of a site with that gather URL;
  // else the name (or the URL's text), cleaned to the bytes a folder name may hold, or
  // "Unnamed" when nothing usable is left or what is left is a reserved name; numbered
  // ".0" to ".1000" while a site or a data-folder entry has it (ignoring case). The empty
  // text when all are taken. It consults the site map registry, so it is defined with
  // that registry (Platform/RelevanceEvaluation/Sites) and callers link that area.
  static Stringy CreateSiteNameFromMasthead(const URL& url, const Stringy& name);
};
