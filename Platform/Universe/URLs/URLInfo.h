// URLInfo: the RFC 2396 breakdown of a borrowed URL text as positions into it (scheme,
// authority, user information, host, port, path, query, fragment). One scan fills the
// positions; accessors hand out sub-ranges without copying. The text must outlive the
// URLInfo. Accessors of absent parts are not called: test the predicates first.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/URLs/URL.h"
#include "Platform/Universe/URLs/URLEncodedData.h"
#include "Platform/Universe/URLs/URLPath.h"

// A port that is not all decimal digits or does not fit in 32 bits.
VYR_EXCEPTION_CLASS(InvalidPortNumber);

class URLInfo {
public:
  explicit URLInfo(ConstData text);
  explicit URLInfo(const URL& url);

  void Scan();

  bool HasScheme() const { return colon != nullptr; }
  bool IsAbsolute() const { return HasScheme(); }
  bool HasAuthority() const { return doubleSlash != nullptr; }
  bool HasUserInfo() const { return at != nullptr; }
  bool HasQuery() const { return question != nullptr; }
  bool HasFragment() const { return hash != nullptr; }
  // A scheme and neither an authority nor a path start, as in "mailto:someone".
  bool IsOpaque() const { return colon && !doubleSlash && !singleSlash; }
  // Neither scheme nor authority: the text up to the query or fragment is the path.
  bool HasRelativePath() const { return !colon && !doubleSlash; }
  bool HasPath() const { return singleSlash || HasRelativePath(); }
  bool HasPort() const { return portColon && portColon + 1 < AuthorityEnd(); }
  // Whether a path starts at a "/" of its own (absolute, or after the authority).
  bool HasPathStart() const { return singleSlash != nullptr; }

  ConstData Scheme() const { return ConstData(begin, colon); }
  URLEncodedData SchemeSpecificPart() const { return URLEncodedData(ConstData(colon + 1, hash ? hash : end)); }
  URLEncodedData Authority() const { return URLEncodedData(ConstData(doubleSlash + 2, AuthorityEnd())); }
  URLEncodedData UserInfo() const { return URLEncodedData(ConstData(doubleSlash + 2, at)); }
  ConstData Host() const;
  // 0 for an empty or absent port; InvalidPortNumber for a non-digit or a value beyond 32 bits.
  uint32_t Port() const;
  URLPath Path() const;
  URLEncodedData Query() const { return URLEncodedData(ConstData(question + 1, hash ? hash : end)); }
  URLEncodedData Fragment() const { return URLEncodedData(ConstData(hash + 1, end)); }
  ConstData TextWithoutFragment() const { return ConstData(begin, hash ? hash : end); }
  ConstData TextWithFragment() const { return ConstData(begin, end); }

private:
  const unsigned char* AuthorityEnd() const;

  const unsigned char* begin;
  const unsigned char* end;
  const unsigned char* colon = nullptr;
  const unsigned char* doubleSlash = nullptr;
  const unsigned char* at = nullptr;
  const unsigned char* portColon = nullptr;
  const unsigned char* singleSlash = nullptr;
  const unsigned char* question = nullptr;
  const unsigned char* hash = nullptr;
};

// Resolves a reference against a base (absolute, not opaque, with a path) as RFC 2396
// section 5.2 does, simplified: only leading "." and ".." segments of the reference
// consume base segments; later ".." segments stay in the result.
URL operator+(const URLInfo& reference, const URLInfo& base);
bool operator==(const URLInfo& a, const URLInfo& b);
inline bool operator!=(const URLInfo& a, const URLInfo& b) { return !(a == b); }
