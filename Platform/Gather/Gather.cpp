#include "Platform/Gather/Gather.h"

#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/ReadFile.h"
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
    ReadFile(file, hashes(kinds), 0);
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
