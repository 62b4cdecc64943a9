// STDFileItem: one file of a file list: its name in the site folder (one component),
// modification time, URL, size and digest (possibly empty).
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/OpenSSL/OpenSSLHash.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/URLs/URL.h"

class STDFileItem {
public:
  STDFileItem() = default;
  STDFileItem(const URL& url, ConstData name, Instant modified, unsigned long size, const OpenSSLHashValue& digest);
  // The item of a local file: its file URL, no digest.
  STDFileItem(const FileLocation& location, ConstData name, Instant modified, unsigned long size);
  STDFileItem(const STDFileItem& other) = default;
  STDFileItem& operator=(const STDFileItem& other) = default;

  // The text after the last "/" of the name; the whole name without one.
  static Stringy ConditionNameComponent(ConstData name);

  const Stringy& Name() const { return name; }
  Instant ModificationTime() const { return modified; }
  const URL& GetURL() const { return url; }
  uint32_t Size() const { return size; }
  const OpenSSLHashValue& Digest() const { return digest; }

  void SetName(ConstData newName) { name = Stringy(newName); }
  void SetModificationTime(Instant time) { modified = time; }
  void SetURL(const URL& newURL) { url = newURL; }
  void SetSize(unsigned long newSize) { size = static_cast<uint32_t>(newSize); }
  void SetDigest(const OpenSSLHashValue& newDigest) { digest = newDigest; }

private:
  Stringy name;
  Instant modified;
  URL url;
  uint32_t size = 0;
  OpenSSLHashValue digest;
};

// Same modification time, size, digest and name; the URL is not compared.
bool operator==(const STDFileItem& a, const STDFileItem& b);
inline bool operator!=(const STDFileItem& a, const STDFileItem& b) { return !(a == b); }
