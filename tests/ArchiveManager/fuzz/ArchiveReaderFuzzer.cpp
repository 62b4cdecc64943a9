// Archive contents of any bytes, in the stored container form with a correct CRC,
// through ArchiveReader. It may refuse the archive, but must not crash, and must leave
// every file it made inside its folder: the folder's parent holds nothing else.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ArchiveManager/ArchiveFiles.h"
#include "Platform/Universe/Checksums/ChecksumReceiver.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "tests/TestSupport/FuzzScratch.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0)
    fuzz_scratch::Fail(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz_scratch::Folder& scratch = fuzz_scratch::Folder::Get();
  const std::string archive = scratch / "archive";
  const std::string around = scratch / "around";
  const std::string folder = around + "/folder";
  FileUtilities::ForceDirectoryExistence(FileLocation(around.c_str()));
  FileUtilities::ForceDirectoryExistence(FileLocation(folder.c_str()));
  // The stored form: tag, big-endian CRC-32 of the content, the content.
  ChecksumReceiver checksum;
  checksum.Receive(ConstData(data, size));
  const uint32_t crc = checksum.GetSum();
  std::string file = std::string("##SN001", 8);
  for (int shift = 24; shift >= 0; shift -= 8) file += static_cast<char>((crc >> shift) & 0xFF);
  file.append(reinterpret_cast<const char*>(data), size);
  WriteFile(archive, file);
  try {
    ArchiveReader(FileLocation(archive.c_str()), FileLocation(folder.c_str()));
  } catch (...) {
  }
  for (FileLoop loop(FileLocation(around.c_str())); loop.Unfinished(); ++loop)
    if (std::string(loop.Current().Name()) != "folder") std::abort();
  for (FileLoop loop(FileLocation(folder.c_str())); loop.Unfinished(); ++loop) {
    if (!loop.Item().IsFile()) std::abort();
    FileUtilities::DeleteFile(loop.Current());
  }
  return 0;
}
