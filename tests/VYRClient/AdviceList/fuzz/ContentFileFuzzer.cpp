// Content files of any bytes through the merge reader and then the re-indexing reader:
// neither may crash, and the entries either holds must keep the advice list's shape
// (contiguous sequences, parents before children, ranges inside the file).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/MergeAdvisoryReceiver.h"
#include "VYRClient/AdviceList/OldAdvisoryReceiver.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/NotationHolder.h"
#include "tests/TestSupport/FuzzSite.h"

namespace {

// Comparing sequence with the list index works only while this file is the sole one in the list.
// Entry 0 must have distance 0, and later entries a distance from 1 to their own index, so that a
// parent comes earlier. Aborting is what makes the fuzzer report the input.
void CheckShape(const MessageFile& file, size_t length) {
  AdviceList& list = AdviceList::TheAdviceList();
  for (unsigned long i = 0; i < list.Count(); ++i) {
    const MessageLocation& entry = list[i];
    if (entry.file != &file || entry.sequence != i) std::abort();
    if (entry.parentDistance > i || (i > 0 && entry.parentDistance == 0)) std::abort();
    if (entry.range.start > length || entry.range.end > length) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Site& site = fuzz_scratch::FuzzSite();
  const std::string path = std::string(site.siteFolder.FullPathName()) + "/content.adv";
  FILE* out = std::fopen(path.c_str(), "wb");
  // The readers take the content from disk, so closing is checked too: it writes out what is still
  // buffered.
  if (!out || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) fuzz_scratch::Fail("content");
  MessageFile* file = site.AddMessageFile(FileLocation(path.c_str()));
  AdviceList& list = AdviceList::TheAdviceList();
  bool merged = false;
  try {
    NotationHolder holder;
    MergeAdvisoryReceiver receiver(holder, list, *file);
    merged = list.ReadAdviceFile(receiver);
    // Reached only if the read did not throw. A MessageFileError is an accepted answer to
    // malformed bytes; other exceptions escape.
    holder.Commit();
  } catch (const MessageFileError&) {
  }
  CheckShape(*file, size);
  if (merged) {
    unsigned long count = list.Count();
    // Emptied so that the second reader indexes the same bytes from entry 0 and its count can be
    // compared with the merge's.
    list.RemoveFileEntries(*file);
    try {
      OldAdvisoryReceiver old(list);
      old.StartFile(*file);
      if (list.ReadAdviceFile(old) && list.Count() != count) std::abort();
    } catch (const MessageFileError&) {
    }
    CheckShape(*file, size);
  }
  site.DeleteMessageFile(file);
  // An entry left behind would break the sequence check for the next input.
  if (list.Count() != 0) std::abort();
  return 0;
}
