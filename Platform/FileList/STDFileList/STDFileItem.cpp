/*
 * Builds and compares the single items of a file list. Items made from a local file carry no
 * digest, so under operator== they differ even from their own copy until SetDigest gives them one.
 */
#include "Platform/FileList/STDFileList/STDFileItem.h"

STDFileItem::STDFileItem(const URL& url, ConstData name, Instant modified, unsigned long size,
                         const OpenSSLHashValue& digest)
    : name(name), modified(modified), url(url), size(static_cast<uint32_t>(size)), digest(digest) {}

STDFileItem::STDFileItem(const FileLocation& location, ConstData name, Instant modified, unsigned long size)
    : name(name), modified(modified), url(MakeFileURL(location)), size(static_cast<uint32_t>(size)) {}

Stringy STDFileItem::ConditionNameComponent(ConstData name) {
  const unsigned char* start = name.Start();
  // Each slash moves the start behind it: "a/b/c.txt" gives "c.txt", and "a/" gives an empty name.
  for (const unsigned char* p = name.Start(); p != name.End(); ++p)
    if (*p == '/') start = p + 1;
  return Stringy(ConstData(start, name.End()));
}

bool operator==(const STDFileItem& a, const STDFileItem& b) {
  const ConstData an = a.Name(), bn = b.Name();
  // An empty digest equals nothing: an item without one never passes for an unchanged file.
  return a.ModificationTime() == b.ModificationTime() && a.Size() == b.Size() && a.Digest() == b.Digest() && an == bn;
}
