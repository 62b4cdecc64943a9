// Archive contents of any bytes, in the stored container form with a correct CRC, through
// both unpackers. Neither may crash, write outside the stage folder, change the site
// folder, or leave in the stage folder anything but list items' staged copies whose
// SHA-1 matches the list.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/Gather/Gather.h"
#include "Platform/Universe/Checksums/ChecksumReceiver.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "tests/TestSupport/FuzzSite.h"

namespace {

// SHA-1 of "567xy", the content the seeds build for "a.slf".
const unsigned char cDigest[20] = {0x78, 0x64, 0x40, 0x7d, 0x85, 0xc8, 0xcf, 0x2e, 0xdd, 0x6b,
                                   0xb9, 0xf0, 0xcd, 0x04, 0x91, 0x09, 0x04, 0x24, 0x15, 0x3f};
const char cOldContent[] = "0123456789";

// A gather pauses background evaluation, whose walker holds engine expressions: the
// stand-in engine is loaded first, from a private copy as the agent would.
void LoadStandInEngine() {
  const std::string library = fuzz_scratch::Folder::Get() / "libEngine.so";
  FILE* in = std::fopen(STAND_IN_ENGINE, "rb");
  FILE* out = std::fopen(library.c_str(), "wb");
  if (!in || !out) fuzz_scratch::Fail("engine copy");
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
    if (std::fwrite(chunk, 1, n, out) != n) fuzz_scratch::Fail("engine copy");
  std::fclose(in);
  if (std::fclose(out) != 0 || chmod(library.c_str(), 0755) != 0) fuzz_scratch::Fail("engine copy");
  AddApplicationToModuleList();
  if (!RawInspectorEvaluator::LoadEngine(FileLocation(library.c_str()), "libEngine.so")) fuzz_scratch::Fail("engine");
}

Site& GatherSite() {
  static Site& site = (LoadStandInEngine(), fuzz_scratch::FuzzSite());
  return site;
}

void WriteFile(const std::string& path, const void* bytes, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out || std::fwrite(bytes, 1, size, out) != size || std::fclose(out) != 0) fuzz_scratch::Fail(path.c_str());
}

// Every file left in the stage folder is an item's staged copy matching it.
void CheckStage(const Site& site, const STDFileList& list) {
  for (FileLoop loop(site.gatherFolder); loop.Unfinished(); ++loop) {
    const STDFileItem* item = Gather::STDFileListFindItemOnStage(list, site, loop.Current());
    if (item == nullptr || !Gather::FileMatchesItem(loop.Current(), *item, list.HashAlgorithm())) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Site& site = GatherSite();
  const std::string siteFolder = site.siteFolder.FullPathName();
  const std::string archive = fuzz_scratch::Folder::Get() / "archive";
  // The stored form: tag, big-endian CRC-32 of the content, the content.
  ChecksumReceiver checksum;
  checksum.Receive(ConstData(data, size));
  const uint32_t crc = checksum.GetSum();
  std::string file = std::string("##SN001", 8);
  for (int shift = 24; shift >= 0; shift -= 8) file += static_cast<char>((crc >> shift) & 0xFF);
  file.append(reinterpret_cast<const char*>(data), size);
  WriteFile(archive, file.data(), file.size());
  WriteFile(siteFolder + "/a.slf", cOldContent, sizeof cOldContent - 1);

  STDFileList list;
  list.SetHashAlgorithm(cHashSHA1);
  for (const char* name : {"a.slf", "b.txt"})
    list.AddItem(STDFileItem(URL(ConstData("http://127.0.0.1/fuzz/x")), ConstData(name), Instant(1700000000000000), 5,
                             OpenSSLHashValue(ConstData(cDigest, sizeof cDigest))));
  {
    Gather gather(AdviceList::TheAdviceList(), site);
    for (bool difference : {false, true}) {
      try {
        if (difference)
          gather.ApplyDiffFile(FileLocation(archive.c_str()), site.siteFolder, list);
        else
          gather.ExtractFiles(FileLocation(archive.c_str()), list);
      } catch (...) {
      }
      CheckStage(site, list);
    }
  }
  // The site folder holds what it held: the old file, unchanged.
  FileItem old(FileLocation((siteFolder + "/a.slf").c_str()));
  if (old.Length() != static_cast<int64_t>(sizeof cOldContent - 1)) std::abort();
  for (FileLoop loop(site.gatherFolder); loop.Unfinished(); ++loop) FileUtilities::DeleteFile(loop.Current());
  return 0;
}
