// URLBuilder: writes a URL part by part, percent-encoding each part with the RFC 2396
// class allowed for it. Parts given as URLEncodedData are written as they are (the caller
// guarantees they are encoded in that class). Text up to 256 bytes stays in an inline
// array; longer text grows on the heap, and ReleaseResult hands that buffer to the URL
// without copying. The calling order (scheme first, path before query before fragment,
// and so on) is the caller's obligation and is not checked.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/ByteSet.h"
#include "Platform/Universe/URLs/URL.h"
#include "Platform/Universe/URLs/URLEncodedData.h"
#include "Platform/Universe/URLs/URLPath.h"
#include "Platform/Universe/URLs/URLPathComponent.h"

class URLBuilder {
public:
  // Bytes written before the text moves to the heap.
  static constexpr uint32_t cInlineBytes = 256;

  URLBuilder();
  ~URLBuilder();
  URLBuilder(const URLBuilder&) = delete;
  URLBuilder& operator=(const URLBuilder&) = delete;

  void Reset();
  // The text written so far; the builder is reset.
  URL ReleaseResult();
  ConstData Written() const { return cursor.Written(); }

  void MakeRoomFor(uint32_t n);
  void AppendLiteral(ConstData bytes);
  void Append(char c);
  void Append(ConstData data, const ByteSet& set);

  void AddScheme(ConstData scheme);  // the scheme unchanged, then ":"
  void AddOpaquePart(ConstData text);
  void AddOpaquePart(URLEncodedData text);
  void AddAuthority(ConstData authority);  // "//", the authority, "/"
  void AddAuthority(URLEncodedData authority);
  void AddUserInfo(ConstData userInfo);  // "//", the user information, "@"
  void AddUserInfo(URLEncodedData userInfo);
  void AddHost(ConstData host);  // "//" unless user information came first; the host unchanged
  void AddPort(uint32_t port);   // ":" and the decimal port
  void MakePathAbsolute();       // "/" unless the path already is
  void MakePathRelative();       // writes nothing: a relative path has no mark
  void StartPathComponent();     // "/" when a segment was already started
  void AddPath(URLPath path);
  void AddPathComponent(const URLPathComponent& component);
  void AddPathComponentName(ConstData name);
  void AddPathComponentName(URLEncodedData name);
  void AddPathComponentParameter(ConstData parameter);  // ";" and the parameter
  void AddPathComponentParameter(URLEncodedData parameter);
  void AddQuery(ConstData query);  // "?" and the query
  void AddQuery(URLEncodedData query);
  void AddFragment(ConstData fragment);  // "#" and the fragment
  void AddFragment(URLEncodedData fragment);

private:
  // The class for a name or parameter given as plain text, and the one for encoded text.
  const ByteSet& SegmentClass() const;
  void AppendEncodedSegmentText(URLEncodedData text);

  unsigned char inlineBytes[cInlineBytes];
  unsigned char* heap = nullptr;
  Buffer cursor;
  bool hasUserInfo = false;
  bool hasHost = false;
  bool hasAuthority = false;
  bool hasAbsolutePath = false;
  bool hasStartedPath = false;
  // A ":" written now cannot be taken for the end of a scheme.
  bool colonAllowed = false;
};
