// The readers of a gather's answers, in pieces of one input split at "\n#-#\n": a site
// directory reply's header block, a file list read unsigned, and archive records (in
// the stored container form with a correct CRC) through both unpackers, with the list
// read when it has items. None may crash, write anything outside the stage folder, or
// give back more than each bound allows: the reply's values are single lines of the
// block, list items have names a folder may hold, and no staged file is an unlisted
// one or larger than its item says.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/FileList/FileListHeaderSet.h"
#include "Platform/FileList/FileListMaker.h"
#include "Platform/FileList/ReadFileList.h"
#include "Platform/Gather/Gather.h"
#include "Platform/Universe/Checksums/ChecksumReceiver.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "tests/TestSupport/FuzzSite.h"

namespace {

namespace fs = std::filesystem;

constexpr char cSeparator[] = "\n#-#\n";
constexpr size_t cPieces = 3;  // header block, list, archive records
// SHA-1 of "567xy", the content the seeds build for "a.slf".
const unsigned char cDigest[20] = {0x78, 0x64, 0x40, 0x7d, 0x85, 0xc8, 0xcf, 0x2e, 0xdd, 0x6b,
                                   0xb9, 0xf0, 0xcd, 0x04, 0x91, 0x09, 0x04, 0x24, 0x15, 0x3f};
const char cOldContent[] = "0123456789";

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "GatherAnswerFuzzer: %s\n", what.c_str());
  std::abort();
}

// A gather pauses background evaluation, whose walker holds engine expressions: the
// stand-in engine is loaded first, from a private copy as the agent would.
void LoadStandInEngine() {
  const std::string library = fuzz_scratch::Folder::Get() / "libEngine.so";
  std::error_code error;
  fs::copy_file(STAND_IN_ENGINE, library, fs::copy_options::overwrite_existing, error);
  if (error || chmod(library.c_str(), 0755) != 0) fuzz_scratch::Fail("engine copy");
  AddApplicationToModuleList();
  if (!RawInspectorEvaluator::LoadEngine(FileLocation(library.c_str()), "libEngine.so")) fuzz_scratch::Fail("engine");
}

Site& GatherSite() {
  static Site& site = (LoadStandInEngine(), fuzz_scratch::FuzzSite());
  return site;
}

std::vector<std::string> Pieces(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  size_t from = 0;
  while (pieces.size() + 1 < cPieces) {
    const size_t at = input.find(cSeparator, from);
    if (at == std::string::npos) break;
    pieces.push_back(input.substr(from, at - from));
    from = at + sizeof cSeparator - 1;
  }
  pieces.push_back(input.substr(from));
  pieces.resize(cPieces);
  return pieces;
}

// A value taken from the block: one line of it, found in it.
void CheckHeaderValue(const char* name, const Stringy& value, const std::string& block) {
  const std::string text(value.GetText() ? value.GetText() : "", value.GetLength());
  if (text.size() > block.size() || text.find_first_of("\r\n") != std::string::npos ||
      std::strlen(text.c_str()) != text.size())
    Broken(std::string(name) + " is no single line of the block");
  if (!text.empty() && block.find(text) == std::string::npos) Broken(std::string(name) + " is not in the block");
}

void ReadHeaderBlock(const std::string& piece) {
  // The transport hands over the block as text, lower-cased, and the bytes as sent.
  const std::string raw(piece.c_str());
  std::string lowered = raw;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  DirectoryHeaderHandler handler;
  handler.rawResponseHeader = raw.c_str();
  handler.ProcessResponseHeader(lowered.c_str());
  if (handler.contentLength < 0) Broken("negative content length");
  CheckHeaderValue("server date", handler.serverDate, lowered);
  CheckHeaderValue("local address", handler.localAddress, raw);
}

// Names a folder may hold, and texts within their fields' capacities.
void CheckList(const STDFileList& list) {
  for (STDFileLoop loop(list); loop.Unfinished(); ++loop) {
    const Stringy& name = loop->Name();
    const std::string text(name.GetText() ? name.GetText() : "", name.GetLength());
    if (text.empty() || text == "." || text == ".." || text.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
      Broken("a list item's name no folder may hold: " + text);
    if (text.size() > FileListEntryMaker::cTextCapacity) Broken("a list item's name beyond its field");
  }
  if (list.DiffURL().TextWithFragment().Length() > FileListHeaderSet::cDiffURLCapacity)
    Broken("a difference URL beyond its field");
}

std::unique_ptr<STDFileList> ReadList(const std::string& piece) {
  const std::string file =
      fuzz_scratch::WriteFile("list", reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
  auto list = std::make_unique<STDFileList>();
  try {
    ReadSTDFileList(FileLocation(file.c_str()), 0, *list);
    CheckList(*list);
    // The digest kinds come from a signer's certificate, which an unsigned list has not:
    // SHA-1, as the seeds' owners say, so that records can be staged.
    list->SetHashAlgorithm(cHashSHA1);
    if (list->Count() > 0) return list;
  } catch (...) {
  }
  // Without items nothing could be staged: the unpackers get two of their own.
  list = std::make_unique<STDFileList>();
  list->SetHashAlgorithm(cHashSHA1);
  for (const char* name : {"a.slf", "b.txt"})
    list->AddItem(STDFileItem(URL(ConstData("http://127.0.0.1/fuzz/x")), ConstData(name), Instant(1700000000000000), 5,
                              OpenSSLHashValue(ConstData(cDigest, sizeof cDigest))));
  return list;
}

// Everything under the scratch root but the stage folder: kind, size and time.
std::map<std::string, std::string> Outside(const std::string& stage) {
  std::map<std::string, std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(fuzz_scratch::Folder::Get().Path(), error), end; !error && it != end;
       it.increment(error)) {
    const std::string path = it->path().string();
    if (path == stage) {
      it.disable_recursion_pending();
      continue;
    }
    const fs::file_status status = it->symlink_status();
    std::string state = std::to_string(static_cast<int>(status.type()));
    if (fs::is_regular_file(status)) {
      state += " " + std::to_string(fs::file_size(path, error));
      state += " " + std::to_string(fs::last_write_time(path, error).time_since_epoch().count());
    }
    found[path] = state;
  }
  if (error) Broken("the scratch folder could not be listed");
  return found;
}

// Only list items' staged copies are left, each a plain file no larger than its item.
void CheckStage(const Site& site, const STDFileList& list) {
  for (FileLoop loop(site.gatherFolder); loop.Unfinished(); ++loop) {
    const std::string path = loop.Current().FullPathName();
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) Broken("not a plain file on stage: " + path);
    const STDFileItem* item = Gather::STDFileListFindItemOnStage(list, site, loop.Current());
    if (item == nullptr) Broken("no list item's file on stage: " + path);
    if (static_cast<uint64_t>(status.st_size) > item->Size())
      Broken("staged file of " + std::to_string(status.st_size) + " bytes for an item of " +
             std::to_string(item->Size()) + ": " + path);
  }
}

void Unpack(Site& site, const STDFileList& list, const std::string& records) {
  // The stored form: tag, big-endian CRC-32 of the content, the content.
  ChecksumReceiver checksum;
  checksum.Receive(ConstData(records.data(), records.size()));
  const uint32_t crc = checksum.GetSum();
  std::string bytes = std::string("##SN001", 8);
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((crc >> shift) & 0xFF);
  bytes += records;
  const std::string archive =
      fuzz_scratch::WriteFile("archive", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const std::string siteFolder = site.siteFolder.FullPathName();
  const std::string stage = site.gatherFolder.FullPathName();
  fuzz_scratch::WriteFile("old", reinterpret_cast<const uint8_t*>(cOldContent), sizeof cOldContent - 1);
  std::error_code error;
  fs::copy_file(fuzz_scratch::Folder::Get() / "old", siteFolder + "/a.slf", fs::copy_options::overwrite_existing,
                error);
  if (error) fuzz_scratch::Fail("site file");

  Gather gather(AdviceList::TheAdviceList(), site);
  const std::map<std::string, std::string> before = Outside(stage);
  for (bool difference : {false, true}) {
    try {
      if (difference)
        gather.ApplyDiffFile(FileLocation(archive.c_str()), site.siteFolder, list);
      else
        gather.ExtractFiles(FileLocation(archive.c_str()), list);
    } catch (...) {
    }
    if (Outside(stage) != before) Broken("something outside the stage folder changed");
    CheckStage(site, list);
  }
  for (FileLoop loop(site.gatherFolder); loop.Unfinished(); ++loop) FileUtilities::DeleteFile(loop.Current());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Site& site = GatherSite();
  const std::vector<std::string> pieces = Pieces(data, size);
  ReadHeaderBlock(pieces[0]);
  const std::unique_ptr<STDFileList> list = ReadList(pieces[1]);
  Unpack(site, *list, pieces[2]);
  return 0;
}
