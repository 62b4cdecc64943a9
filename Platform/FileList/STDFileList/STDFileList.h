// STDFileList: a file list in memory: its items in document order and the header values
// copied from the document. STDFileLoop walks the items.
#pragma once

#include <cstdint>

#include "ExtensibleArray.h"
#include "Platform/FileList/FileListReceivers.h"
#include "Platform/FileList/STDFileList/STDFileItem.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/MIME/HashAlgorithmSet.h"
#include "Platform/Universe/URLs/URL.h"

// Holds a file list's items and header values, and can be passed straight to a reader as the
// receiver of its entries. Delivered items are appended through AddItem without a check for
// duplicates. The header values do not arrive that way: a caller sets them separately after the
// read, and until then they are zero or empty. Copying is disabled, so lists are handed around by
// reference.
class STDFileList : public FileListEntryReceiver {
public:
  static constexpr unsigned cInlineItems = 50;

  STDFileList() = default;
  STDFileList(const STDFileList&) = delete;
  STDFileList& operator=(const STDFileList&) = delete;

  uint32_t Count() const { return items.Count(); }
  // Makes no range check of its own, unlike Set; the caller keeps i below Count().
  const STDFileItem& operator[](unsigned long i) const { return items[i]; }
  // IndexError when i is not below the count.
  STDFileItem& Set(unsigned long i);
  const STDFileItem* FindByName(ConstData name) const;
  const STDFileItem* FindByURL(const URL& url) const;

  void ReceiveFileListEntry(const STDFileItem& item) override { AddItem(item); }
  void AddItem(const STDFileItem& item);
  // The item of a local file: its name, rounded time, length and file URL.
  void AddItem(const FileItem& file);

  unsigned long Version() const { return version; }
  const URL& FullSiteURL() const { return fullSiteURL; }
  const URL& DiffURL() const { return diffURL; }
  unsigned long FullSiteURLSize() const { return fullSiteURLSize; }
  unsigned long UniqueId() const { return uniqueId; }
  HashAlgorithmSet HashAlgorithm() const { return hashAlgorithm; }

  // Numbers are stored in 32 bits, so where unsigned long is wider the upper bits are dropped.
  void SetVersion(unsigned long v) { version = static_cast<uint32_t>(v); }
  void SetFullSiteURL(const URL& url) { fullSiteURL = url; }
  void SetDiffURL(const URL& url) { diffURL = url; }
  void SetFullSiteURLSize(unsigned long n) { fullSiteURLSize = static_cast<uint32_t>(n); }
  void SetUniqueId(unsigned long id) { uniqueId = static_cast<uint32_t>(id); }
  void SetHashAlgorithm(HashAlgorithmSet set) { hashAlgorithm = set; }

  void Reset();

private:
  ExtensibleArray<STDFileItem, cInlineItems> items;
  uint32_t version = 0;
  URL fullSiteURL;
  URL diffURL;
  uint32_t fullSiteURLSize = 0;
  uint32_t uniqueId = 0;
  HashAlgorithmSet hashAlgorithm = 0;
};

// Borrows the list, which must outlive the loop. Dereference only while Unfinished() is true; on
// an empty list it is false from the start. The count is read again at each test, so items
// appended during the walk are visited too.
class STDFileLoop {
public:
  explicit STDFileLoop(const STDFileList& list) : list(list) {}
  bool Unfinished() const { return index < list.Count(); }
  const STDFileItem& operator*() const { return list[index]; }
  const STDFileItem* operator->() const { return &list[index]; }
  unsigned long Index() const { return index; }
  STDFileLoop& operator++() {
    ++index;
    return *this;
  }

private:
  unsigned long index = 0;
  const STDFileList& list;
};
