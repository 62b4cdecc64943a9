// The single-file route: every listed file that is neither current in the site folder
// nor staged is fetched on its own, each through a temporary file in the stage folder
// that takes the staged name only once it matches the list. Then, with the hook's
// consent, the staged state is committed into the site folder in one pass that carries
// the notations of changed content files over and lists the messages that went.
#include "Platform/Gather/Gather.h"

#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/Files/TemporaryFileLocation.h"
#include "Platform/Universe/HTTP/Transport.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/MergeAdvisoryReceiver.h"
#include "VYRClient/Log/LogMessage.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/NotationHolder.h"
#include "VYRClient/ServiceLoop/UIConnect.h"

namespace {

bool IsAdviceFile(const FileLocation& location) {
  FileItem status;
  return status.TryToGet(location) && status.IsFile() && status.Type() == AdviceFileTypes::Advice();
}

// A stored masthead of the site folder under any spelling of its name: a folder that
// folds case takes every spelling for the stored file.
bool NamesStoredMasthead(const Site& site, const FileLocation& location) {
  const char* name = location.Name();
  if (FileLocation(site.siteFolder, name) != location) return false;
  const ConstData given(name);
  return Ascii::EqualIgnoringCase(given, ConstData(StoragePath::SiteMastheadLocation(site.siteFolder).Name())) ||
         Ascii::EqualIgnoringCase(given, ConstData(StoragePath::SiteAlternateMastheadLocation(site.siteFolder).Name()));
}

// Files of the site folder the commit never touches, and so never fetches over: the
// reserved ones and the stored mastheads, which authorise the site's lists; a list that
// replaced them would leave the site unable to check its next list.
bool KeptInSiteFolder(const Site& site, const FileLocation& location) {
  return StoragePath::IsReservedFileLocation(location) || NamesStoredMasthead(site, location);
}

// Size and time make a local file current unless the stored list, under which it was
// committed, gives it another digest: a changed file may keep both.
bool Current(const STDFileList* stored, const FileLocation& local, const STDFileItem& item) {
  if (!Gather::LocalFileCurrent(local, item)) return false;
  if (stored == nullptr) return true;
  const STDFileItem* before = stored->FindByName(ConstData(item.Name().GetText()));
  return before == nullptr || before->Digest() == item.Digest();
}

// Neither current in the site folder nor staged nor at a location the commit keeps.
bool ToFetch(const Site& site, const STDFileList* stored, const STDFileItem& item) {
  FileLocation local;
  FileLocation staged;
  if (!Gather::CheckedLocalFile(site, item, local) || !Gather::CheckedStagedFile(site, item, staged)) return false;
  return !Current(stored, local, item) && !FileItem::Exists(staged) && !KeptInSiteFolder(site, local);
}

void ReadMerged(NotationHolder& holder, AdviceList& list, MessageFile& file) {
  MergeAdvisoryReceiver receiver(holder, list, file);
  list.ReadAdviceFile(receiver);
  file.SetFileMissing(false);
}

}  // namespace

bool Gather::STDFileListFinalLocationInList(const STDFileList& list, const Site& site, const FileLocation& location) {
  FileLocation local;
  for (STDFileLoop loop(list); loop.Unfinished(); ++loop)
    if (CheckedLocalFile(site, *loop, local) && local == location) return true;
  return false;
}

const STDFileItem* Gather::STDFileListFindItemOnStage(const STDFileList& list, const Site& site,
                                                      const FileLocation& location) {
  FileLocation staged;
  for (STDFileLoop loop(list); loop.Unfinished(); ++loop)
    if (CheckedStagedFile(site, *loop, staged) && staged == location) return &*loop;
  return nullptr;
}

unsigned long Gather::SyncSiteByFileCost(STDFileList& list) {
  uint32_t files = 0;
  uint32_t bytes = 0;
  for (STDFileLoop loop(list); loop.Unfinished(); ++loop) {
    if (!ToFetch(site, storedList, *loop)) continue;
    files += 1;
    bytes += loop->Size();
  }
  return SyncCost(files, bytes);
}

TransportStatus Gather::GetSiteFile(const STDFileItem& item, const FileLocation& target, int& transferCode,
                                    const HashAlgorithmSet& kinds, const char* agentName) {
  FileUtilities::ForceNonexistence(target);
  Stringy source = SourceURLText(item.GetURL());
  HeaderHandler handler{Stringy(agentName ? agentName : "")};
  handler.lengthCallback = SetProgressRangeOnce;
  // The list says how long the file is; a longer body is refused as it comes, before it
  // can fill the disk.
  handler.maximumBodyBytes = item.Size();
  // The stage folder is the gather's own until the commit, which syncs each file and
  // then the folder once; the transfer only starts the file's writeback.
  handler.outputFolderSyncedByCaller = true;
  handler.outputSyncedByCaller = true;
  // Unchecked bytes never lie under the staged name: the temporary goes with its owner
  // unless the digest test passed and it was moved.
  TemporaryFileLocation fetched(FileUtilities::DirectoryName(target));
  TransportStatus status = Transport::GetURL(URL(ConstData(source)), fetched, transferCode, handler, nullptr, nullptr,
                                             UIConnect::ProgressGetStopped);
  if (!status.GetSuccess()) return status;
  if (!FileMatchesItem(fetched, item, kinds)) return TransportStatus(cTransportChecksumError, target);
  FileUtilities::ForceMoveFile(fetched, target);
  return status;
}

TransportStatus Gather::SyncSiteByFile(STDFileList& list, GatherFileListHook hook, const char* agentName,
                                       GatherDeletedCallback deletedCallback) {
  DropStaleStagedCopies(list);
  const TransportStatus fetched = FetchMissingFiles(list, agentName);
  if (!fetched.GetSuccess()) return fetched;
  if (hook) {
    TransportStatus agreed = hook(list, site);
    if (!agreed.GetSuccess()) return agreed;
  }

  const GatherItemIndex index(list, stageFolder, &site.siteFolder);
  SyncStagedFiles(index);
  NotationHolder holder;
  HoldNotations(index, holder);
  RemoveUnlistedFiles(index, holder);
  const bool iconMoved = MoveStagedFilesIn(index, holder);
  // Each file was fsynced before the site folder changed; the folders' names are made
  // to last once here, not once a file.
  StagedFile::SyncFolder(site.siteFolder);
  StagedFile::SyncFolder(stageFolder);
  holder.TransferRemaining(StoragePath::GetSiteDeletedStoreLocation(site.name), deletedCallback);
  holder.DeleteMessageFiles();
  if (iconMoved) UIConnect::UpdateSite(site);
  return TransportStatus::Success();
}

void Gather::DropStaleStagedCopies(const STDFileList& list) {
  FileLocation local;
  FileLocation staged;
  // A staged copy of a file that is already current is stale; one of a stored masthead
  // (an archive may have left it) is never moved in.
  for (STDFileLoop loop(list); loop.Unfinished(); ++loop) {
    if (!CheckedLocalFile(site, *loop, local) || !CheckedStagedFile(site, *loop, staged)) continue;
    if ((Current(storedList, local, *loop) || NamesStoredMasthead(site, local)) && FileItem::Exists(staged))
      FileUtilities::ForceNonexistence(staged);
  }
}

TransportStatus Gather::FetchMissingFiles(const STDFileList& list, const char* agentName) {
  FileLocation staged;
  for (STDFileLoop loop(list); loop.Unfinished(); ++loop) {
    const STDFileItem& item = *loop;
    if (!ToFetch(site, storedList, item)) continue;
    CheckedStagedFile(site, item, staged);
    int transferCode = 0;
    TransportStatus status = GetSiteFile(item, staged, transferCode, list.HashAlgorithm(), agentName);
    bool hasURL = item.GetURL().Length() != 0;
    if (!status.GetSuccess()) {
      FileUtilities::ForceNonexistence(staged);
      if (!status.GetUserCanceled() && hasURL) LogMessage::UnsuccessfullDownload(site, item.GetURL());
      // What is staged so far stays for the next gather.
      return status;
    }
    FileItem times(staged);
    times.SetModificationTime(item.ModificationTime());
    times.Set();
    if (hasURL) LogMessage::SuccessfullDownload(site, item.GetURL());
  }
  return TransportStatus::Success();
}

void Gather::SyncStagedFiles(const GatherItemIndex& index) {
  FileLocation local;
  // The files were staged with their writeback started, so most of their bytes are on
  // disk by now; a failing sync ends the gather before the site folder changes.
  for (FileLoop loop(stageFolder); loop.Unfinished(); ++loop) {
    if (!loop.Item().IsFile()) continue;
    const STDFileItem* item = index.OnStage(loop.Current());
    if (!item || !CheckedLocalFile(site, *item, local) || KeptInSiteFolder(site, local)) continue;
    FileUtilities::SyncFile(loop.Current());
  }
}

void Gather::HoldNotations(const GatherItemIndex& index, NotationHolder& holder) {
  for (FileLoop loop(site.siteFolder); loop.Unfinished(); ++loop) {
    if (!loop.Item().IsFile() || KeptInSiteFolder(site, loop.Current())) continue;
    MessageFile* file = site.FindMessageFile(loop.Current());
    if (file && !index.Listed(loop.Current())) holder.PrepareToDelete(*file);
  }
  FileLocation local;
  for (FileLoop loop(stageFolder); loop.Unfinished(); ++loop) {
    if (!loop.Item().IsFile()) continue;
    const STDFileItem* item = index.OnStage(loop.Current());
    if (!item || !CheckedLocalFile(site, *item, local) || KeptInSiteFolder(site, local)) continue;
    if (MessageFile* file = site.FindMessageFile(local)) holder.Add(*file);
  }
  holder.Commit();
}

void Gather::RemoveUnlistedFiles(const GatherItemIndex& index, NotationHolder& holder) {
  for (FileLoop loop(site.siteFolder); loop.Unfinished(); ++loop) {
    if (!loop.Item().IsFile() || KeptInSiteFolder(site, loop.Current())) continue;
    const FileLocation& current = loop.Current();
    MessageFile* file = site.FindMessageFile(current);
    bool listed = index.Listed(current);
    if (file && !listed) {
      adviceList.Problematic(*file, true);
      if (file->IsOpen()) file->RealClose();
      FileUtilities::DeleteFile(current);
    } else if (!file && !listed) {
      FileUtilities::DeleteFile(current);
    } else if (!file && loop.Item().Type() == AdviceFileTypes::Advice()) {
      if (MessageFile* added = site.AddMessageFile(current)) ReadMerged(holder, adviceList, *added);
    }
  }
}

bool Gather::MoveStagedFilesIn(const GatherItemIndex& index, NotationHolder& holder) {
  bool iconMoved = false;
  FileLocation local;
  for (FileLoop loop(stageFolder); loop.Unfinished(); ++loop) {
    if (!loop.Item().IsFile()) continue;
    // Staged files of no item stay; the next clean-up removes them.
    const STDFileItem* item = index.OnStage(loop.Current());
    if (!item || !CheckedLocalFile(site, *item, local) || KeptInSiteFolder(site, local)) continue;
    if (MessageFile* file = site.FindMessageFile(local)) {
      if (file->IsOpen()) file->RealClose();
      FileUtilities::ForceMoveFile(loop.Current(), local);
      adviceList.Problematic(*file, true);
      ReadMerged(holder, adviceList, *file);
      continue;
    }
    FileUtilities::ForceMoveFile(loop.Current(), local);
    if (StoragePath::IsSiteIconFile(local)) iconMoved = true;
    if (IsAdviceFile(local))
      if (MessageFile* added = site.AddMessageFile(local)) ReadMerged(holder, adviceList, *added);
  }
  return iconMoved;
}
