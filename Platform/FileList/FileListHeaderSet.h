// FileListHeaderSet: collects a file list's header fields and forms the URL of the
// difference archive that leads from a given version to the list's.
#pragma once

#include <cstddef>

#include "Platform/FileList/FileListReceivers.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Receivers/BufferFiller.h"
#include "Platform/Universe/Receivers/IntegerMaker.h"
#include "Platform/Universe/URLs/URL.h"

class FileListHeaderSet : public FileListHeaderReceiver {
public:
  static constexpr size_t cTextCapacity = 256;     // bytes of each text field
  static constexpr size_t cDiffURLCapacity = 280;  // bytes of a formed difference URL

  FileListHeaderSet();
  FileListHeaderSet(const FileListHeaderSet&) = delete;
  FileListHeaderSet& operator=(const FileListHeaderSet&) = delete;

  FileListHeaderReceiver& operator()() { return *this; }

  void Reset() override;
  DataReceiver& StartField(unsigned long index, ConstData name) override;

  unsigned long Version() const { return version; }
  unsigned long FullSiteURLSize() const { return fullSiteURLSize; }
  unsigned long UniqueId() const { return uniqueId; }
  URL FullSiteURL() const;
  ConstData FullSiteURLText() const { return fullSiteURL.Written(); }
  ConstData SiteDifferenceBaseURL() const { return diffBaseURL.Written(); }
  ConstData SiteDifferenceList() const { return diffList.Written(); }
  // The archive from version n to this list's; empty when the list offers none.
  URL SiteDifferenceURL(unsigned long n) const;

private:
  unsigned long version = 0;
  unsigned char fullSiteURLBytes[cTextCapacity];
  Buffer fullSiteURL;
  unsigned long fullSiteURLSize = 0;
  unsigned char diffBaseURLBytes[cTextCapacity];
  Buffer diffBaseURL;
  unsigned char diffListBytes[cTextCapacity];
  Buffer diffList;
  unsigned long uniqueId = 0;
  IntegerMaker integer;
  BufferFiller filler;
};
