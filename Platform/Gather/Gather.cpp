#include "Platform/Gather/Gather.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/FileList/FileListSignaturePolicy.h"
#include "Platform/FileList/ReadFileList.h"
#include "Platform/GuardReceiver/GuardReceiverBase.h"
#include "Platform/Masthead/MastheadHeaderSet.h"
#include "Platform/Masthead/ReadMasthead.h"
#include "Platform/Masthead/VYRMastheadSignaturePolicy.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/HTTP/Transport.h"
#include "Platform/Universe/OpenSSL/X509RevocationStore.h"
#include "Platform/Universe/Signatures/SignatureErrors.h"
#include "Platform/Universe/Signatures/SignatureSet.h"
#include "Platform/Universe/Time/TextToTime.h"
#include "Platform/Universe/Time/TextWriting.h"
#include "Platform/Universe/Time/TimeObject.h"
#include "Platform/Universe/URLs/URLInfo.h"
#include "VYRClient/ServiceLoop/UIConnect.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileReadingLoop.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/OpenSSL/OpenSSLHash.h"
#include "Site/Site.h"
#include "VYRClient/AdvicePool/AdvicePool.h"

Gather::Gather(AdviceList& list, Site& site)
    : site(site),
      adviceList(list),
      fileList(StoragePath::SiteFileList(site.dataFolder)),
      newFileList(StoragePath::SiteFileListNew(site.dataFolder)),
      stageFolder(site.gatherFolder) {
  AdvicePool::TheAdvicePool().PauseIdle(site);
}

Gather::~Gather() { AdvicePool::TheAdvicePool().StartIdle(); }

GatherItemIndex::GatherItemIndex(const STDFileList& list, const FileLocation& stageFolder,
                                 const FileLocation* siteFolder) {
  for (STDFileLoop item(list); item.Unfinished(); ++item) {
    const char* name = item->Name().GetText();
    try {
      // emplace keeps the first item under a path, as the scans find it first.
      staged.emplace(StoragePath::StageLocation(stageFolder, name).FullPathName(), &*item);
    } catch (const BadFileNameError&) {
    }
    if (siteFolder == nullptr) continue;
    try {
      local.emplace(StoragePath::LocalSiteFile(*siteFolder, name).FullPathName());
    } catch (const BadFileNameError&) {
    }
  }
}

const STDFileItem* GatherItemIndex::OnStage(const FileLocation& location) const {
  const auto found = staged.find(location.FullPathName());
  return found == staged.end() ? nullptr : found->second;
}

bool GatherItemIndex::Listed(const FileLocation& location) const { return local.count(location.FullPathName()) != 0; }

uint32_t Gather::SyncCost(uint32_t files, uint32_t bytes) { return bytes / 5120u + 2u * files; }

const Instant& Gather::ZeroDate() {
  static const Instant zero;
  return zero;
}

FileLocation Gather::LocalFileOf(const Site& site, const STDFileItem& item) {
  return StoragePath::LocalSiteFile(site.siteFolder, item.Name().GetText());
}

FileLocation Gather::StagedFileOf(const Site& site, const STDFileItem& item) {
  return StoragePath::StageLocation(site.gatherFolder, item.Name().GetText());
}

bool Gather::LocalFileCurrent(const FileLocation& local, const STDFileItem& item) {
  FileItem status;
  if (!status.TryToGet(local) || !status.IsFile()) return false;
  return status.ModificationTime() == item.ModificationTime() && status.Length() == static_cast<int64_t>(item.Size());
}

bool Gather::FileMatchesItem(const FileLocation& file, const STDFileItem& item, const HashAlgorithmSet& kinds) {
  FileItem status;
  if (!status.TryToGet(file) || !status.IsFile()) return false;
  if (status.Length() != static_cast<int64_t>(item.Size())) return false;
  if ((kinds & cHashSHA1) == 0 || item.Digest().Length() == 0) return false;
  try {
    HashSet hashes;
    DataReceiver& digest = hashes(kinds);
    std::unique_ptr<unsigned char[]> piece(new unsigned char[cDigestPieceBytes]);
    FileReadingPath path(file);
    digest.Start();
    FileReadingLoop loop(Data(piece.get(), cDigestPieceBytes));
    for (loop.Start(path, 0); loop.Unfinished(); ++loop) digest.Receive(loop.Current());
    digest.ReceiveEnd();
    return hashes.SHA1()->Value() == item.Digest();
  } catch (...) {
    return false;
  }
}

Stringy Gather::SourceURLText(const URL& url) const {
  ConstData text = url.TextWithFragment();
  if (localAddressPrefix.GetLength() == 0) return Stringy(text);
  const unsigned char* last = text.Start();
  for (const unsigned char* at = text.Start(); at != text.End(); ++at)
    if (*at == '/') last = at + 1;
  Stringy source = localAddressPrefix;
  source += Stringy(ConstData(last, text.End()));
  return source;
}

namespace {

// The site's masthead signers and the list policy they key; the policy borrows the set,
// so both live together.
struct ListKeys {
  SignatureSet mastheadSigners;
  std::unique_ptr<FileListSignaturePolicy> policy;
};

// Reads the masthead's signers and makes the site's file-list policy from them.
void MakeListPolicy(const Site& site, const FileLocation& mastheadFile, ListKeys& keys) {
  GuardReceiverBase guard;
  MastheadHeaderSet headers(guard);
  VYRMastheadSignaturePolicy mastheadPolicy(headers);
  // A site's certificate dates are never judged: an expired owner still signs its lists.
  mastheadPolicy.IgnoreTimeErrors();
  ReadMasthead(mastheadFile, headers, MessageReceiver::ignore, keys.mastheadSigners, mastheadPolicy);
  keys.policy = std::make_unique<FileListSignaturePolicy>(site.IsAnyActionSite(), site.GetOperatorSequenceNumber(),
                                                          site.IsAnyActionSite() && site.IsOperatorSite());
  keys.policy->SetKeys(keys.mastheadSigners);
  keys.policy->IgnoreTimeErrors();
}

void DeleteIgnoringFailure(const FileLocation& location) {
  try {
    FileUtilities::DeleteFile(location);
  } catch (...) {
  }
}

bool SiteHasVersion(uint32_t version) {
  return version != Site::cNoVersion && version != Site::cNoVersionEither && version != Site::cVersionInTransition;
}

// The last server date as the request sends it: the date in +0000, a blank, hh:mm:ss.
Stringy LastServerDateText(const Instant& date) {
  TimeObject utc(date, TimeZone(0));
  unsigned char bytes[64];
  Buffer out(bytes, sizeof bytes);
  out << utc.date;
  PutText(out, ConstData(" "));
  out << utc.time;
  return Stringy(ConstData(bytes, out.Current()));
}

// The local-address prefix: the directory URL's scheme and authority with the path of
// the reply's value.
Stringy LocalAddressPrefixOf(const URL& directoryURL, const Stringy& value) {
  URLInfo directory(directoryURL);
  ConstData text = directory.TextWithFragment();
  const unsigned char* end = text.Start();
  if (directory.HasScheme()) end = directory.Scheme().End() + 1;
  if (directory.HasAuthority()) end = directory.Authority().EncodedText().End();
  Stringy prefix(ConstData(text.Start(), end));
  URLInfo given{ConstData(value.GetText())};
  if (given.HasPath()) prefix += given.Path().Text();
  return prefix;
}

// The directory URL: a fragment names a part of what comes back, not what is asked
// for, so the query goes after the URL without it.
URL DirectoryURLOf(const char* gatherURL, const Site& site) {
  const URLInfo gatherInfo{ConstData(gatherURL)};
  Stringy directoryText(gatherInfo.TextWithoutFragment());
  directoryText += Gather::GetRandomQuery(site);
  return URL(ConstData(directoryText.GetText()));
}

// The server's date and where its files are fetched from, as the directory reply gives
// them; a date that does not read fails the gather, a prefix that does not stays empty.
TransportStatus ReadDirectoryAnswer(const URL& directoryURL, const DirectoryHeaderHandler& handler, Instant& serverDate,
                                    Stringy& answeredPrefix) {
  serverDate = Gather::ZeroDate();
  if (handler.serverDate.GetLength() != 0) {
    try {
      serverDate = Instant(TextToTime(ConstData(handler.serverDate.GetText())));
    } catch (...) {
      return TransportStatus(cTransportObjectNotFound, Gather::cBadServerDate);
    }
  }
  answeredPrefix = Stringy();
  if (handler.localAddress.GetLength() != 0) {
    try {
      answeredPrefix = LocalAddressPrefixOf(directoryURL, handler.localAddress);
    } catch (...) {
      answeredPrefix = Stringy();
    }
  }
  return TransportStatus::Success();
}

}  // namespace

bool Gather::SetProgressRangeOnce(unsigned long length) {
  UIConnect::ProgressSetRangeOnce(length);
  return true;
}

bool Gather::CheckedLocalFile(const Site& site, const STDFileItem& item, FileLocation& result) {
  try {
    result = LocalFileOf(site, item);
    return true;
  } catch (const BadFileNameError&) {
    return false;
  }
}

bool Gather::CheckedStagedFile(const Site& site, const STDFileItem& item, FileLocation& result) {
  try {
    result = StagedFileOf(site, item);
    return true;
  } catch (const BadFileNameError&) {
    return false;
  }
}

TransportStatus Gather::GetSiteDirectory(const URL& url, const FileLocation& target, DirectoryHeaderHandler& handler) {
  DeleteIgnoringFailure(target);
  return Transport::GetURLDirectory(url, target, handler, UIConnect::ProgressGetStopped);
}

const char* Gather::GetRandomQuery(const Site& site) {
  static char query[cRandomQueryBytes];
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = std::time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local) == nullptr) local = tm{};
  std::snprintf(query, sizeof query, "?Time=%02d%s%02d:%02d:%02d?rand=%08x", local.tm_mday,
                months[local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0], local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<unsigned>(UIConnect::GetRandomNumber(site)));
  return query;
}

bool Gather::AllFilesChangedByDateOnly(const STDFileList& list) const {
  FileLocation localFile;
  for (STDFileLoop item(list); item.Unfinished(); ++item) {
    FileItem local;
    if (!CheckedLocalFile(site, *item, localFile) || !local.TryToGet(localFile)) continue;
    if (local.ModificationTime() == item->ModificationTime()) return false;
    if (local.Length() != static_cast<int64_t>(item->Size())) return false;
  }
  return true;
}

bool Gather::AlreadyStaged(const FileLocation& file, const STDFileList& list) const {
  FileItem status;
  if (!status.TryToGet(file)) return false;
  FileLocation staged;
  for (STDFileLoop item(list); item.Unfinished(); ++item) {
    if (status.ModificationTime() != item->ModificationTime()) continue;
    if (status.Length() != static_cast<int64_t>(item->Size())) continue;
    if (!CheckedStagedFile(site, *item, staged) || !(staged == file)) continue;
    return FileMatchesItem(file, *item, list.HashAlgorithm());
  }
  return false;
}

void Gather::PrepareStageFolder() {
  // A link here would lead the clean-up's deletes and the fetched bytes out of the
  // site; lstat, since the file layer's status follows links.
  struct stat status {};
  if (::lstat(stageFolder.FullPathName(), &status) == 0 && !S_ISDIR(status.st_mode)) {
    if (S_ISLNK(status.st_mode))
      FileUtilities::DeleteBelowDataDirectoryTree(stageFolder);  // the link alone goes
    else
      FileUtilities::DeleteFile(stageFolder);
  }
  FileUtilities::ForceDirectoryExistence(stageFolder);
}

void Gather::CleanupSite(const STDFileList& list) {
  PrepareStageFolder();
  for (FileLoop loop(stageFolder); loop.Unfinished(); ++loop) {
    if (!loop.Item().IsFile() || AlreadyStaged(loop.Current(), list)) continue;
    try {
      FileUtilities::DeleteFile(loop.Current());
    } catch (...) {
      // A copy that stays under an item's staged name would be taken for that item.
      if (STDFileListFindItemOnStage(list, site, loop.Current()) != nullptr) throw;
    }
  }
}

TransportStatus Gather::SyncSite(GatherFileListHook hook, const char* agentName, GatherDeletedCallback deletedCallback,
                                 const FileLocation& mastheadFile, const char* gatherURL) {
  TransportStatus status;
  try {
    status = RunSync(hook, agentName, deletedCallback, mastheadFile, gatherURL);
  } catch (...) {
    storedList = nullptr;  // it was RunSync's own
    site.FinishedSync(false);
    return DispatchErrors::Gather();
  }
  storedList = nullptr;
  site.FinishedSync(status.GetSuccess());
  return status;
}

TransportStatus Gather::RunSync(GatherFileListHook hook, const char* agentName, GatherDeletedCallback deletedCallback,
                                const FileLocation& mastheadFile, const char* gatherURL) {
  if (gatherURL == nullptr) gatherURL = "";
  const uint32_t siteVersion = site.version;
  // A writer killed while it staged a list leaves its staging file beside it.
  StagedFile::RemoveLeftovers(newFileList);
  StagedFile::RemoveLeftovers(fileList);
  const Stringy lastServerDate = LastServerDateToSend(siteVersion);

  STDFileList stored;
  const bool storedValid = ReadStoredList(mastheadFile, siteVersion, stored);
  storedList = storedValid ? &stored : nullptr;
  const bool dateOnly = storedValid && AllFilesChangedByDateOnly(stored);

  const URL directoryURL = DirectoryURLOf(gatherURL, site);
  DirectoryHeaderHandler handler;
  TransportStatus status = RequestDirectory(directoryURL, agentName, lastServerDate, siteVersion, storedValid, handler);
  if (!status.GetSuccess()) return status;
  Instant serverDate;
  Stringy answeredPrefix;
  status = ReadDirectoryAnswer(directoryURL, handler, serverDate, answeredPrefix);
  if (!status.GetSuccess()) return status;

  // The stored list when the server sent nothing new, else the reply.
  STDFileList received;
  const bool fromReply = !(storedValid && handler.emptyAnswer);
  if (fromReply) {
    status = ReadReceivedList(handler, mastheadFile, siteVersion, gatherURL, received);
    if (!status.GetSuccess()) return status;
  } else {
    DeleteIgnoringFailure(newFileList);
  }
  STDFileList& list = fromReply ? received : stored;
  // Only now is the answer the server's: a forged one must not change what the next
  // request says, or its missing date would have the stored list deleted.
  localAddressPrefix = answeredPrefix;
  site.lastServerDate = serverDate;
  site.changed = true;

  // A list older than the site's own would roll the site back: a relay or mirror
  // may replay one that is still validly signed.
  if (SiteHasVersion(siteVersion) && list.Version() < siteVersion) return TransportStatus::OldFileList(gatherURL);

  status = FetchCheapestArchive(list, dateOnly, agentName);
  // Whatever is still missing comes file by file; then the list and version commit.
  if (!status.Recoverable()) return status;
  status = SyncSiteByFile(list, hook, agentName, deletedCallback);
  if (!status.GetSuccess()) return status;
  return CommitList(list, fromReply);
}

Stringy Gather::LastServerDateToSend(uint32_t siteVersion) {
  // What the agent tells the server of its copy.
  if (siteVersion == Site::cVersionInTransition) return Stringy(cTransitionText);
  if (siteVersion == Site::cNoVersion || siteVersion == Site::cNoVersionEither) return Stringy();
  if (site.lastServerDate == ZeroDate()) {
    DeleteIgnoringFailure(fileList);
    return Stringy(cUnknownText);
  }
  return LastServerDateText(site.lastServerDate);
}

bool Gather::ReadStoredList(const FileLocation& mastheadFile, uint32_t siteVersion, STDFileList& stored) const {
  // The stored list counts only when the masthead's signers signed it for this version.
  try {
    ListKeys keys;
    MakeListPolicy(site, mastheadFile, keys);
    ReadSTDFileList(fileList, siteVersion, stored, *keys.policy);
    return stored.Version() == siteVersion;
  } catch (...) {
    return false;
  }
}

TransportStatus Gather::RequestDirectory(const URL& directoryURL, const char* agentName, const Stringy& lastServerDate,
                                         uint32_t siteVersion, bool storedValid, DirectoryHeaderHandler& handler) {
  handler.agentName = Stringy(agentName != nullptr ? agentName : "");
  handler.lengthCallback = SetProgressRangeOnce;
  handler.lastServerDate = lastServerDate;
  handler.siteVersion = siteVersion;
  handler.requiredSiteVersion = site.requiredVersion;
  handler.valid = storedValid;
  handler.maximumBodyBytes = cDirectoryMaxBytes;
  return GetSiteDirectory(directoryURL, newFileList, handler);
}

TransportStatus Gather::ReadReceivedList(const DirectoryHeaderHandler& handler, const FileLocation& mastheadFile,
                                         uint32_t siteVersion, const char* gatherURL, STDFileList& received) const {
  if (handler.emptyAnswer) return TransportStatus::ObjectNotComplete(gatherURL);
  try {
    ListKeys keys;
    MakeListPolicy(site, mastheadFile, keys);
    ReadSTDFileList(newFileList, siteVersion, received, *keys.policy);
  } catch (const CertificateRevoked&) {
    return TransportStatus(cTransportSignerRevoked);
  } catch (const NoAuthorizedSignature&) {
    return TransportStatus(cTransportNotAuthentic);
  } catch (...) {
    return TransportStatus::ObjectNotComplete(gatherURL);
  }
  return TransportStatus::Success();
}

TransportStatus Gather::FetchCheapestArchive(STDFileList& list, bool dateOnly, const char* agentName) {
  // Clear the stage, then the cheapest route.
  CleanupSite(list);
  unsigned long cost = SyncSiteByFileCost(list);
  TransportStatus status = TransportStatus::Success();
  if (!dateOnly && list.DiffURL().Length() != 0) {
    status = SyncSiteDiff(list, agentName);
    cost = SyncSiteByFileCost(list);
  }
  if (list.FullSiteURL().Length() != 0 &&
      (dateOnly || SyncCost(1, static_cast<uint32_t>(list.FullSiteURLSize())) < cost))
    status = SyncSiteFull(list, agentName);
  return status;
}

TransportStatus Gather::CommitList(const STDFileList& list, bool fromReply) {
  if (fromReply) {
    try {
      FileUtilities::ForceMoveFile(newFileList, fileList);
    } catch (...) {
      // The site folder is new but its list is not: the next gather must not take the
      // old list for this version.
      return TransportStatus(cTransportSyncFileError, fileList);
    }
  }
  try {
    site.SetVersion(list.Version());
  } catch (...) {
  }
  return TransportStatus::Success();
}

TransportStatus DispatchErrors::Gather() {
  try {
    throw;
  } catch (const FileIOError&) {
    return TransportStatus(cTransportSyncFileError);
  } catch (const FormatError&) {
    return TransportStatus(cTransportSyncFileError);
  } catch (const DeferredAction&) {
    throw;
  } catch (...) {
    return TransportStatus(cTransportUndefined);
  }
}
