// File lists of any bytes, compressed or plain, through the unsigned reader: it may
// refuse them but never crash, and every item it delivers has a name the checked join
// accepts, one path component in the stage folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/FileList/ReadFileList.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "tests/TestSupport/FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_scratch::Folder::Get() / "list";
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) fuzz_scratch::Fail("list");
  STDFileList list;
  try {
    ReadSTDFileList(FileLocation(path.c_str()), 9, list);
  } catch (...) {
    return 0;
  }
  const FileLocation stage("/stage");
  for (STDFileLoop item(list); item.Unfinished(); ++item) {
    try {
      MakeCheckedFileLocation(stage, ConstData(item->Name().GetText()));
    } catch (const BadFileNameError&) {
      std::abort();
    }
  }
  return 0;
}
