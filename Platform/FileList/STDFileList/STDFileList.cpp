/*
 * Fills, searches and clears the in-memory list. Both searches are linear and return the first
 * match in list order, or null, so of duplicate items the earliest wins. The pointers lead into
 * the list's own storage and must not be used after Reset.
 */
#include "Platform/FileList/STDFileList/STDFileList.h"

#include "Platform/FileList/FileListErrors.h"

STDFileItem& STDFileList::Set(unsigned long i) {
  if (i >= items.Count()) throw IndexError();
  return items[i];
}

const STDFileItem* STDFileList::FindByName(ConstData name) const {
  for (uint32_t i = 0; i < items.Count(); ++i)
    if (ConstData(items[i].Name()) == name) return &items[i];
  return nullptr;
}

const STDFileItem* STDFileList::FindByURL(const URL& url) const {
  for (uint32_t i = 0; i < items.Count(); ++i)
    if (items[i].GetURL() == url) return &items[i];
  return nullptr;
}

void STDFileList::AddItem(const STDFileItem& item) { items.Allocate(item); }

void STDFileList::AddItem(const FileItem& file) {
  items.Allocate(file.Location(), ConstData(file.Name()), FileItem::RoundToFileSystem(file.ModificationTime()),
                 static_cast<unsigned long>(file.Length()));
}

// Clears header values as well as items, so a list can be reused for another read.
void STDFileList::Reset() {
  items.ReleaseAll();
  version = 0;
  fullSiteURLSize = 0;
  uniqueId = 0;
  hashAlgorithm = 0;
  fullSiteURL = URL();
  diffURL = URL();
}
