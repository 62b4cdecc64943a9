/*
 * Parts are appended through a cursor that starts on the inline array and moves to a heap buffer
 * when room runs out. The flags remember what has been written, so that later calls know whether a
 * "//" or "/" is still due and whether a ":" may stand unescaped. ReleaseResult ends a URL and
 * returns the builder to its initial state for the next one.
 */
#include "Platform/Universe/URLs/URLBuilder.h"

#include <cstring>

#include "Platform/Universe/Basics/Numeral.h"
#include "Platform/Universe/URLs/URLEncoder.h"
#include "Platform/Universe/URLs/URLPathLoop.h"

URLBuilder::URLBuilder() : cursor(inlineBytes, cInlineBytes) {}

URLBuilder::~URLBuilder() { delete[] heap; }

void URLBuilder::Reset() {
  delete[] heap;
  heap = nullptr;
  cursor = Buffer(inlineBytes, cInlineBytes);
  hasUserInfo = hasHost = hasAuthority = hasAbsolutePath = hasStartedPath = false;
  colonAllowed = false;
}

URL URLBuilder::ReleaseResult() {
  uint32_t length = static_cast<uint32_t>(cursor.WrittenLength());
  URL result;
  if (heap) {
    // The URL now owns the buffer and frees it, so heap must be null before Reset, which would
    // otherwise delete it. Inline text is copied instead.
    result = URL(heap, length);
    heap = nullptr;
  } else if (length > 0) {
    result = URL(cursor.Written());
  }
  Reset();
  return result;
}

void URLBuilder::MakeRoomFor(uint32_t n) {
  if (cursor.Room() >= n) return;
  size_t capacity = static_cast<size_t>(cursor.End() - cursor.Start());
  size_t missing = n - cursor.Room();
  // Growth is at least half the capacity, so many small appends copy seldom: 256 bytes become 384,
  // then 576. A larger shortage is met exactly.
  size_t growth = missing > capacity / 2 ? missing : capacity / 2;
  size_t written = cursor.WrittenLength();
  // The allocation comes before any change, so if it throws, the text written so far is intact.
  unsigned char* grown = new unsigned char[capacity + growth];
  memcpy(grown, cursor.Start(), written);
  delete[] heap;
  heap = grown;
  cursor = Buffer(heap, capacity + growth);
  cursor.Advance(written);
}

void URLBuilder::AppendLiteral(ConstData bytes) {
  MakeRoomFor(static_cast<uint32_t>(bytes.Length()));
  cursor << bytes;
}

void URLBuilder::Append(char c) {
  MakeRoomFor(1);
  cursor << c;
}

void URLBuilder::Append(ConstData data, const ByteSet& set) {
  // Three bytes per input byte is the worst case, so the exact length is counted only when that
  // might not fit. The encoder stops silently at a full buffer, hence the room must be there
  // beforehand.
  if (cursor.Room() < 3 * data.Length()) MakeRoomFor(URLEncoder::EncodedLength(data, set));
  URLEncoder encoder(set);
  encoder(data, cursor);
}

void URLBuilder::AddScheme(ConstData scheme) {
  AppendLiteral(scheme);
  Append(':');
  colonAllowed = true;
}

void URLBuilder::AddOpaquePart(ConstData text) { Append(text, URLEncoder::Uric()); }

void URLBuilder::AddOpaquePart(URLEncodedData text) { AppendLiteral(text.EncodedText()); }

void URLBuilder::AddAuthority(ConstData authority) {
  AppendLiteral("//");
  Append(authority, URLEncoder::Regname());
  Append('/');
  hasAuthority = hasAbsolutePath = colonAllowed = true;
}

void URLBuilder::AddAuthority(URLEncodedData authority) {
  AppendLiteral("//");
  AppendLiteral(authority.EncodedText());
  Append('/');
  hasAuthority = hasAbsolutePath = colonAllowed = true;
}

void URLBuilder::AddUserInfo(ConstData userInfo) {
  AppendLiteral("//");
  Append(userInfo, URLEncoder::UserInfo());
  Append('@');
  hasUserInfo = true;
}

void URLBuilder::AddUserInfo(URLEncodedData userInfo) {
  AppendLiteral("//");
  AppendLiteral(userInfo.EncodedText());
  Append('@');
  hasUserInfo = true;
}

void URLBuilder::AddHost(ConstData host) {
  // AddUserInfo has already written the "//".
  if (!hasUserInfo) AppendLiteral("//");
  AppendLiteral(host);
  // Unlike AddAuthority, no "/" is written here, so that a port can follow; AddPath or
  // MakePathAbsolute supplies it.
  hasHost = true;
}

void URLBuilder::AddPort(uint32_t port) {
  Append(':');
  AppendLiteral(Numeral(port, 10));
}

void URLBuilder::MakePathAbsolute() {
  if (!hasAbsolutePath) Append('/');
  hasAbsolutePath = colonAllowed = true;
}

void URLBuilder::MakePathRelative() {}

void URLBuilder::StartPathComponent() {
  // The first segment gets no slash here: an absolute path already has its own, and a relative one
  // must not begin with one.
  if (hasStartedPath) {
    Append('/');
    colonAllowed = true;
  }
}

void URLBuilder::AddPath(URLPath path) {
  // After a host this writes the missing "/"; after AddAuthority it writes nothing.
  if (!hasStartedPath && (hasAuthority || hasHost)) MakePathAbsolute();
  if (path.IsAbsolute()) {
    MakePathAbsolute();
  } else {
    StartPathComponent();
  }
  if (colonAllowed) {
    AppendLiteral(path.RelativePart());
    hasStartedPath = true;
    return;
  }
  // While colonAllowed is false no segment has been started, so the StartPathComponent call above
  // wrote nothing. The first component gets its ":" escaped, and the slash before the second one
  // allows colons from there on.
  for (URLPathLoop loop(path, URLPathLoop::AtStart); !loop.Finished(); ++loop) AddPathComponent(*loop);
}

void URLBuilder::AddPathComponent(const URLPathComponent& component) {
  StartPathComponent();
  if (colonAllowed) {
    AppendLiteral(component.FullText());
  } else {
    // The set includes "%", so existing escapes are not encoded again, and ";", which separates
    // the parameters within the full text.
    Append(component.FullText(), URLEncoder::RelSegmentPlusPercent());
  }
  hasStartedPath = true;
}

// Without a scheme, "a:b" as the first segment would read as scheme "a". It is therefore written
// "a%3ab", while a following "c:d" is added as "/c:d".
const ByteSet& URLBuilder::SegmentClass() const { return colonAllowed ? URLEncoder::PChar() : URLEncoder::RelPChar(); }

void URLBuilder::AppendEncodedSegmentText(URLEncodedData text) {
  if (colonAllowed) {
    AppendLiteral(text.EncodedText());
  } else {
    Append(text.EncodedText(), URLEncoder::RelPCharPlusPercent());
  }
}

void URLBuilder::AddPathComponentName(ConstData name) {
  StartPathComponent();
  Append(name, SegmentClass());
  hasStartedPath = true;
}

void URLBuilder::AddPathComponentName(URLEncodedData name) {
  StartPathComponent();
  AppendEncodedSegmentText(name);
  hasStartedPath = true;
}

void URLBuilder::AddPathComponentParameter(ConstData parameter) {
  Append(';');
  Append(parameter, SegmentClass());
  hasStartedPath = true;
}

void URLBuilder::AddPathComponentParameter(URLEncodedData parameter) {
  Append(';');
  AppendEncodedSegmentText(parameter);
  hasStartedPath = true;
}

void URLBuilder::AddQuery(ConstData query) {
  Append('?');
  Append(query, URLEncoder::Uric());
}

void URLBuilder::AddQuery(URLEncodedData query) {
  Append('?');
  AppendLiteral(query.EncodedText());
}

void URLBuilder::AddFragment(ConstData fragment) {
  Append('#');
  Append(fragment, URLEncoder::Uric());
}

void URLBuilder::AddFragment(URLEncodedData fragment) {
  Append('#');
  AppendLiteral(fragment.EncodedText());
}
