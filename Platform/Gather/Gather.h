// Gather: one synchronisation of one site with what its server publishes. SyncSite asks
// for the site directory (a signed file list), picks the stored or the new list,
// refuses old data, clears the stage folder of what no longer matches, and then takes
// the difference archive, the full-site archive and single files, as cost decides.
// Every file comes through the site's gather stage folder: nothing reaches the site
// folder before it matches the list's size and SHA-1, and names from the list or an
// archive become paths only through the checked join. The commit then moves the staged
// files in, removes what the list no longer names and re-reads changed message files,
// carrying their notations over. The object borrows the site and the advice list and
// pauses the site's background evaluation for its lifetime. Service-loop thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Platform/FileList/STDFileList/STDFileList.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/HTTP/HeaderHandler.h"
#include "Platform/Universe/HTTP/TransportStatus.h"
#include "Platform/Universe/MIME/HashAlgorithmSet.h"
#include "Platform/Universe/Time/Instant.h"

class AdviceList;
class NotationHolder;
class Site;
class URL;

// The request and reply hook of the site-directory transfer: it sends what the agent
// holds of the site and takes the server's date and local-address prefix.
class DirectoryHeaderHandler : public HeaderHandler {
public:
  DirectoryHeaderHandler() = default;
  // The base's fields, then the server date and the local address of the last reply.
  void ProcessResponseHeader(const char* header) override;
  // The User-Agent line, the directory lines and what the agent holds of the site.
  void ProcessRequestHeader(Stringy& request) override;

  Stringy serverDate;                // from the reply
  Stringy lastServerDate;            // for the request; empty sends none
  Stringy localAddress;              // from the reply, its case as sent
  uint32_t siteVersion = 0;          // below 0xFFFFFFFF it is sent
  uint32_t requiredSiteVersion = 0;  // sent when not 0
  bool valid = false;                // the stored list is valid
};

// The file-list hook: called once every file is staged, before the site folder
// changes; anything but success ends the gather with that status.
using GatherFileListHook = TransportStatus (*)(const STDFileList& list, const Site& site);
// Told the id of each message whose file went, for the messages' notations.
using GatherDeletedCallback = void (*)(unsigned long id, const Site& site);

// A list's items by the paths of their staged and local files, made once for a pass
// over many files: the list-wide lookups of Gather scan every item for each file. Names
// the checked join refuses are left out, as those lookups pass them over. Borrows the
// list's items. Local files are indexed only when a site folder is given.
class GatherItemIndex {
public:
  GatherItemIndex(const STDFileList& list, const FileLocation& stageFolder, const FileLocation* siteFolder);
  // The first item whose staged file is the location, or null.
  const STDFileItem* OnStage(const FileLocation& location) const;
  // Whether the location is the local file of some item.
  bool Listed(const FileLocation& location) const;

private:
  std::unordered_map<std::string, const STDFileItem*> staged;
  std::unordered_set<std::string> local;
};

class Gather {
public:
  // The temporary archive of the archive routes, in the stage folder.
  static constexpr const char* cTempUpdateFilename = "__TempUpdateFilename";
  // The product text the agent sends as its User-Agent.
  static constexpr const char* cAgentName = "Vantir VYRClient";
  static constexpr const char* cBadServerDate = "Missing or incorrectly formatted server date.";
  static constexpr const char* cTransitionText = "<transition>";
  static constexpr const char* cUnknownText = "<unknown>";
  // The streaming pieces of the unpackers.
  static constexpr size_t cContentPieceBytes = 32768;
  static constexpr size_t cDifferencePieceBytes = 1024;
  // The pieces a file is read in for its digest: the file layer's usual 2 KiB would
  // cost a system call each.
  static constexpr size_t cDigestPieceBytes = 65536;
  // The most body bytes of a directory answer: far above any signed list, far below
  // what would fill the disk.
  static constexpr uint64_t cDirectoryMaxBytes = uint64_t{16} << 20;  // 16 MiB
  // The most body bytes of an archive when the list gives no full-site archive size.
  static constexpr uint64_t cArchiveMaxBytes = uint64_t{1} << 30;  // 1 GiB

  // Pauses the site's background evaluation; the destructor starts it again.
  Gather(AdviceList& list, Site& site);
  ~Gather();
  Gather(const Gather&) = delete;
  Gather& operator=(const Gather&) = delete;

  // Always records the outcome with Site::FinishedSync before it returns or passes an
  // interruption on.
  TransportStatus SyncSite(GatherFileListHook hook, const char* agentName, GatherDeletedCallback deletedCallback,
                           const FileLocation& mastheadFile, const char* gatherURL);

  // Removes any file at target, then fetches the directory reply body into it.
  static TransportStatus GetSiteDirectory(const URL& url, const FileLocation& target, DirectoryHeaderHandler& handler);
  // "?Time=" ddMonHH:MM:SS "?rand=" eight hex digits, in a static buffer that the next
  // call overwrites.
  static const char* GetRandomQuery(const Site& site);
  static constexpr size_t cRandomQueryBytes = 256;

  // bytes / 5120 + 2 * files, in unsigned 32-bit arithmetic.
  static uint32_t SyncCost(uint32_t files, uint32_t bytes);

  // The archive routes: fetch the list's full-site or difference archive into the
  // temporary archive and unpack it into the stage folder. They answer the transfer's
  // status; an unpacking failure is absorbed (single files fetch what is missing).
  TransportStatus SyncSiteFull(STDFileList& list, const char* agentName);
  TransportStatus SyncSiteDiff(STDFileList& list, const char* agentName);
  // Unpack an archive into the stage folder; FormatError and the compressed reader's
  // failures for a bad archive (the records before stay as they were handled).
  void ExtractFiles(const FileLocation& archive, const STDFileList& list) const;
  void ApplyDiffFile(const FileLocation& archive, const FileLocation& siteFolder, const STDFileList& list) const;

  // The single-file route and its cost over the items still to fetch.
  TransportStatus SyncSiteByFile(STDFileList& list, GatherFileListHook hook, const char* agentName,
                                 GatherDeletedCallback deletedCallback);
  unsigned long SyncSiteByFileCost(STDFileList& list);
  // Fetches one item into target and tests it; transferCode gets the transfer's
  // out-value. Status 17 when the file does not match the item.
  TransportStatus GetSiteFile(const STDFileItem& item, const FileLocation& target, int& transferCode,
                              const HashAlgorithmSet& kinds, const char* agentName);

  // Whether the location is the local file of some item.
  static bool STDFileListFinalLocationInList(const STDFileList& list, const Site& site, const FileLocation& location);
  // The first item whose staged file is the location, or null.
  static const STDFileItem* STDFileListFindItemOnStage(const STDFileList& list, const Site& site,
                                                       const FileLocation& location);

  // The digest test: the file exists, has the item's size, the kinds hold SHA-1, the
  // item has a digest and the file's SHA-1 equals it.
  static bool FileMatchesItem(const FileLocation& file, const STDFileItem& item, const HashAlgorithmSet& kinds);
  // The item's local file (site folder) and staged file (stage folder), through the
  // checked join; BadFileNameError for a name no folder may hold.
  static FileLocation LocalFileOf(const Site& site, const STDFileItem& item);
  static FileLocation StagedFileOf(const Site& site, const STDFileItem& item);
  // The same into result; false for a name the checked join refuses, which never
  // becomes a path.
  static bool CheckedLocalFile(const Site& site, const STDFileItem& item, FileLocation& result);
  static bool CheckedStagedFile(const Site& site, const STDFileItem& item, FileLocation& result);
  // Exists, has the item's modification time and size.
  static bool LocalFileCurrent(const FileLocation& local, const STDFileItem& item);

  // Where an item or archive is fetched from: the local-address prefix followed by
  // the URL's last path component, when the directory reply gave a prefix.
  Stringy SourceURLText(const URL& url) const;

  const Stringy& LocalAddressPrefix() const { return localAddressPrefix; }
  const FileLocation& StageFolder() const { return stageFolder; }
  Site& GetSite() const { return site; }

  // The zero date: the server date of a reply that gave none.
  static const Instant& ZeroDate();

private:
  bool AllFilesChangedByDateOnly(const STDFileList& list) const;
  bool AlreadyStaged(const FileLocation& file, const STDFileList& list) const;
  void CleanupSite(const STDFileList& list);
  // Makes the stage folder a real folder: anything else there goes as itself.
  void PrepareStageFolder();
  TransportStatus SyncSiteArchive(const URL& archiveURL, bool difference, STDFileList& list, const char* agentName);
  TransportStatus RunSync(GatherFileListHook hook, const char* agentName, GatherDeletedCallback deletedCallback,
                          const FileLocation& mastheadFile, const char* gatherURL);
  // The length callback of every transfer of a gather: the progress range, once.
  static bool SetProgressRangeOnce(unsigned long length);

  // RunSync's phases, in order. The last server date the request sends (an unknown one
  // also deletes the stored list); whether the stored list is valid for the version; the
  // directory transfer into the new list; the reply's list read, its failures mapped to
  // statuses; clearing the stage and taking the cheaper archive; the list and version
  // committed once the site folder is.
  Stringy LastServerDateToSend(uint32_t siteVersion);
  bool ReadStoredList(const FileLocation& mastheadFile, uint32_t siteVersion, STDFileList& stored) const;
  TransportStatus RequestDirectory(const URL& directoryURL, const char* agentName, const Stringy& lastServerDate,
                                   uint32_t siteVersion, bool storedValid, DirectoryHeaderHandler& handler);
  TransportStatus ReadReceivedList(const DirectoryHeaderHandler& handler, const FileLocation& mastheadFile,
                                   uint32_t siteVersion, const char* gatherURL, STDFileList& received) const;
  TransportStatus FetchCheapestArchive(STDFileList& list, bool dateOnly, const char* agentName);
  TransportStatus CommitList(const STDFileList& list, bool fromReply);

  // SyncSiteByFile's passes, in order. Stale staged copies go; each missing file is
  // fetched (the first failure ends the pass); the notations of messages that go or
  // change are held; the site folder loses what the list no longer names and registers
  // unregistered message files; the staged files move in (true when the site icon did).
  // Before the notations are held, every staged file that will move in is fsynced.
  void DropStaleStagedCopies(const STDFileList& list);
  TransportStatus FetchMissingFiles(const STDFileList& list, const char* agentName);
  void SyncStagedFiles(const GatherItemIndex& index);
  void HoldNotations(const GatherItemIndex& index, NotationHolder& holder);
  void RemoveUnlistedFiles(const GatherItemIndex& index, NotationHolder& holder);
  bool MoveStagedFilesIn(const GatherItemIndex& index, NotationHolder& holder);

  Site& site;
  AdviceList& adviceList;
  FileLocation fileList;     // "__Local/FileList"
  FileLocation newFileList;  // "__Local/FileLNew"
  FileLocation stageFolder;  // "__Local/Get"
  Stringy localAddressPrefix;
  // The stored list while SyncSite runs, when it is valid; otherwise null. Borrowed
  // from SyncSite: its digests tell the single-file route which files changed though
  // their sizes and times stayed.
  const STDFileList* storedList = nullptr;
};

// The status of the exception being handled while a gather runs: 15 for file and
// format failures, 3 for anything else; an interruption the agent asked for passes on.
class DispatchErrors {
public:
  // Call only inside a handler.
  static TransportStatus Gather();
};
