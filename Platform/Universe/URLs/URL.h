// URL: an owned URL text (fragment included), not NUL-terminated; null when empty.
// Copies are deep. A reference without a scheme is resolved against a base with += or +.
// Also the local-file URLs: "file" URLs made from a FileLocation and named back.
#pragma once

#include <cstdint>

#include "ConstData.h"

class FileLocation;
class URLBuilder;
class URLInfo;

class URL {
public:
  URL() = default;
  explicit URL(ConstData text);
  URL(const URL& other);
  URL(URL&& other) noexcept;
  URL& operator=(const URL& other);
  URL& operator=(URL&& other) noexcept;
  // Reuses the buffer when the new text is not longer than the current one.
  URL& operator=(ConstData text);
  ~URL();

  // The whole stored text; the empty range for a URL without text.
  ConstData TextWithFragment() const;
  uint32_t Length() const { return length; }

  // A reference without a scheme becomes itself resolved against the base; a URL with a
  // scheme stays as it is. The base is absolute and not opaque.
  URL& operator+=(const URL& base);

private:
  friend class URLBuilder;
  // Takes over a heap buffer of at least `length` bytes made with new[].
  URL(unsigned char* adopted, uint32_t length) : text(adopted), length(length) {}

  unsigned char* text = nullptr;
  uint32_t length = 0;
};

URL operator+(const URL& reference, const URL& base);
// Byte-for-byte identical texts, else the breakdown equality of URLInfo.
bool operator==(const URL& a, const URL& b);
inline bool operator!=(const URL& a, const URL& b) { return !(a == b); }

// A scheme "file" (any case) with an authority.
bool IsLocalFile(const URLInfo& info);
bool IsLocalFile(const URL& url);
// "file://" with an empty authority and the location's path, each piece encoded as a path
// segment; "/var/tmp/a b" gives "file:////var/tmp/a%20b".
URL MakeFileURL(const FileLocation& location);
// The location a local-file URL with a path names: the decoded segment names joined by
// "/"; parameters are dropped. The inverse of MakeFileURL.
FileLocation ResolveFileURL(const URLInfo& info);
FileLocation ResolveFileURL(const URL& url);
