// DownloadFileInfo: one file an action needs, as texts: where it comes from, its expected
// hash (type and value) and its expected size. DownloadList: the ordered records of one
// action; it owns copies of them. A record's position plus one is the file's index in the
// job folder and in relay URLs.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "ExtensibleArray.h"
#include "Platform/Universe/Basics/Stringy.h"

class DownloadFileInfo {
public:
  DownloadFileInfo() = default;
  // size "," hash "," URL, as an action header gives it. With more commas the last one
  // ends the hash, so a URL holding a comma loses what comes before its last comma.
  explicit DownloadFileInfo(ConstData spec);
  // The URL, "size:" + number, and type ":" value, as the script's download commands give
  // them. A size text in other case or "size:null" gives no size.
  DownloadFileInfo(ConstData url, ConstData size, ConstData hash);

  // Type and value from type ":" value, at the last colon, both stripped; a value "null"
  // becomes empty. A text without a colon leaves both as they were.
  void CrackHashTypeAndValue(ConstData hash);

  const Stringy& GetUrl() const { return url; }
  const Stringy& GetHashValue() const { return hashValue; }
  const Stringy& GetHashType() const { return hashType; }
  // The size text; empty when none was given.
  const Stringy& GetSize() const { return size; }
  // The size text read as a decimal number of bytes, blanks skipped. Any other non-digit,
  // a value beyond 64 bits or no digits give 0. 64-bit, so a file of 4 GiB or more keeps
  // its size (a 32-bit reader turns 5,000,000,000 into 0).
  uint64_t GetSizeValue() const;

private:
  Stringy url;
  Stringy hashValue;
  Stringy hashType;
  Stringy size;
};

class DownloadList {
public:
  void Add(ConstData spec) { files.Allocate(spec); }
  void Add(ConstData url, ConstData size, ConstData hash) { files.Allocate(url, size, hash); }
  void Add(const DownloadFileInfo& file) { files.Allocate(file); }

  unsigned long GetCount() const { return files.Count(); }
  // Index from 0; throws std::out_of_range at or past the count.
  const DownloadFileInfo& GetDownloadFileInfo(unsigned long index) const;

private:
  static constexpr unsigned cInlineRecords = 1;  // records held before the array first grows

  ExtensibleArray<DownloadFileInfo, cInlineRecords> files;
};
