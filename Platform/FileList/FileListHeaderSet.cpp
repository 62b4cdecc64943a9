/*
 * Stores the header fields of a file list as they stream in and afterwards answers what can be
 * derived from them. StartField routes each value by its lower-case name, text into fixed buffers
 * and numbers into plain members. The URL getters parse those buffers on each call, so they give
 * meaningful answers only after the read has ended.
 */
#include "Platform/FileList/FileListHeaderSet.h"

#include <cstdio>

FileListHeaderSet::FileListHeaderSet()
    : fullSiteURL(fullSiteURLBytes, cTextCapacity),
      diffBaseURL(diffBaseURLBytes, cTextCapacity),
      diffList(diffListBytes, cTextCapacity) {}

void FileListHeaderSet::Reset() {
  fullSiteURL.Reset();
  diffBaseURL.Reset();
  diffList.Reset();
  version = 0;
  fullSiteURLSize = 0;
  uniqueId = 0;
}

// The one IntegerMaker and the one BufferFiller are aimed at a new target on each call, so a
// field's value must be finished before the next field starts.
DataReceiver& FileListHeaderSet::StartField(unsigned long, ConstData name) {
  if (name == ConstData("version")) return integer(version);
  if (name == ConstData("fullsiteurl")) return filler(fullSiteURL);
  if (name == ConstData("fullsiteurlsize")) return integer(fullSiteURLSize);
  if (name == ConstData("sitediffbaseurl")) return filler(diffBaseURL);
  if (name == ConstData("sitedifflist")) return filler(diffList);
  if (name == ConstData("unique-id")) return integer(uniqueId);
  return DataReceiver::ignore;
}

URL FileListHeaderSet::FullSiteURL() const {
  const ConstData text = fullSiteURL.Written();
  return text.IsEmpty() ? URL() : URL(text);
}

URL FileListHeaderSet::SiteDifferenceURL(unsigned long n) const {
  const ConstData base = diffBaseURL.Written();
  const unsigned long v = version;
  if (base.IsEmpty() || n == 0 || v == 0 || n >= v) return URL();
  // Character d - 1 of the list tells whether an archive spans d versions. With version 10 and n =
  // 7, d is 3, so the third character must be '1'; the list "101" qualifies, and the URL is the
  // base followed by "7".
  const unsigned long d = v - n;
  const ConstData flags = diffList.Written();
  if (flags.Length() < d || flags.Start()[d - 1] != '1') return URL();
  char number[24];
  const int digits = std::snprintf(number, sizeof(number), "%lu", n);
  if (base.Length() + static_cast<size_t>(digits) >= cDiffURLCapacity) return URL();
  unsigned char text[cDiffURLCapacity];
  Buffer out(text, sizeof(text));
  for (const unsigned char* p = base.Start(); p != base.End(); ++p) out.Put(*p);
  for (int i = 0; i < digits; ++i) out.Put(static_cast<unsigned char>(number[i]));
  return URL(out.Written());
}
