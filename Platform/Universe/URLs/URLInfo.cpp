/*
 * A single left-to-right scan records where each delimiter of the text stands, and the accessors,
 * the resolution in operator+ and the comparison all work from those positions. The constructors
 * run the scan, so the positions are set before anything reads them; a null position means an
 * absent part. Resolution takes each part from the reference or the base and hands it to a
 * URLBuilder, and relative paths go through MergePaths, which walks both paths by segment.
 */
#include "Platform/Universe/URLs/URLInfo.h"

#include "Platform/Universe/Basics/AsciiNumeral.h"
#include "Platform/Universe/URLs/URLBuilder.h"
#include "Platform/Universe/URLs/URLPathLoop.h"

URLInfo::URLInfo(ConstData text) : begin(text.Start()), end(text.End()) { Scan(); }

URLInfo::URLInfo(const URL& url) : URLInfo(url.TextWithFragment()) {}

void URLInfo::Scan() {
  colon = doubleSlash = at = portColon = singleSlash = question = hash = nullptr;
  for (const unsigned char* p = begin; p != end; ++p) {
    switch (*p) {
      case '#':
        hash = p;
        return;  // everything after it is fragment
      case ':':
        if (singleSlash || question) break;
        if (doubleSlash) {
          if (!portColon) portColon = p;
        } else if (!colon) {
          colon = p;
        }
        break;
      case '/':
        if (question) break;
        // A "/" at the start or right after the scheme's ":" is first taken as singleSlash. If the
        // next byte is "/" too, the position moves to doubleSlash, which frees singleSlash for the
        // path after the authority.
        if (p == begin || (colon && p == colon + 1)) {
          singleSlash = p;
        } else if (!doubleSlash && singleSlash && p == singleSlash + 1) {
          doubleSlash = singleSlash;
          singleSlash = nullptr;
        } else if (doubleSlash && !singleSlash) {
          singleSlash = p;
        }
        break;
      case '@':
        if (doubleSlash && !singleSlash && !question) {
          at = p;
          portColon = nullptr;  // a ":" before the last "@" belongs to the user information
        }
        break;
      case '?':
        // In an opaque text such as "mailto:a?b" the "?" stays in the scheme-specific part.
        if (!question && !IsOpaque()) question = p;
        break;
      default:
        break;
    }
  }
}

const unsigned char* URLInfo::AuthorityEnd() const {
  return singleSlash ? singleSlash : question ? question : hash ? hash : end;
}

ConstData URLInfo::Host() const {
  const unsigned char* start = at ? at + 1 : doubleSlash + 2;
  return ConstData(start, portColon ? portColon : AuthorityEnd());
}

uint32_t URLInfo::Port() const {
  if (portColon == nullptr) return 0;
  ConstData text(portColon + 1, AuthorityEnd());
  if (text.IsEmpty()) return 0;
  DecimalReading reading = ReadDecimalNumeral(text, DecimalPolicy::strict);
  if (!reading.IsRead()) throw InvalidPortNumber();
  return reading.magnitude;
}

URLPath URLInfo::Path() const {
  const unsigned char* stop = question ? question : hash ? hash : end;
  return URLPath(ConstData(singleSlash ? singleSlash : begin, stop));
}

namespace {

// The base's path, or the empty path for a base without one ("http://host").
URLPath BasePath(const URLInfo& base) { return base.HasPath() ? base.Path() : URLPath(); }

// Without an authority, a merged path that began with an empty segment would be written
// "scheme://..." and read back with its first segment as a host; a "." segment in front
// keeps it a path and names the same location.
void MergePaths(URLBuilder& builder, const URLPath& referencePath, const URLPath& basePath, bool hasAuthority) {
  builder.MakePathAbsolute();
  bool first = true;
  auto add = [&](const URLPathComponent& component) {
    if (first && !hasAuthority && component.FullText().IsEmpty()) builder.AddPathComponent(URLPathComponent::dot);
    first = false;
    builder.AddPathComponent(component);
  };
  URLPathLoop reference(referencePath, URLPathLoop::AtStart);
  URLPathLoop baseWalk(basePath, URLPathLoop::AtEnd);
  // With base "/a/b/c" and reference "../d" the walk starts on "c", ".." moves it to "b", and "d"
  // ends the loop. Only segments before the one the walk stands on are kept, so the result is
  // "/a/d".
  while (!reference.Finished() && !baseWalk.Finished()) {
    if (*reference == URLPathComponent::dot) {
      ++reference;
    } else if (*reference == URLPathComponent::dotDot) {
      ++reference;
      --baseWalk;
    } else {
      break;
    }
  }
  // A finished walk means that no base segment is left to keep. It equals no unfinished loop, so
  // without this test the whole base path would be copied.
  if (!baseWalk.Finished()) {
    for (URLPathLoop kept(basePath, URLPathLoop::AtStart); kept != baseWalk; ++kept) add(*kept);
  }
  // The empty segment writes the ending "/": ".." against "/a/b/c" gives "/a/".
  if (reference.Finished()) {
    add(URLPathComponent());
    return;
  }
  for (; !reference.Finished(); ++reference) {
    if (*reference != URLPathComponent::dot) add(*reference);
  }
}

}  // namespace

URL operator+(const URLInfo& reference, const URLInfo& base) {
  if (reference.HasScheme()) return URL(reference.TextWithFragment());
  URLBuilder builder;
  if (base.HasScheme()) builder.AddScheme(base.Scheme());
  if (reference.HasAuthority()) {
    builder.AddAuthority(reference.Authority());
  } else if (base.HasAuthority()) {
    builder.AddAuthority(base.Authority());
  }
  // A reference such as "#f" has no text here and keeps the base's whole path and query. "?q" has
  // text, so its empty path is merged and drops the base's last segment: "/a/b" becomes "/a/".
  bool referenceHasText = !reference.TextWithoutFragment().IsEmpty();
  if (reference.HasPathStart()) {
    builder.AddPath(reference.Path());
  } else if (reference.HasRelativePath()) {
    if (referenceHasText) {
      MergePaths(builder, reference.Path(), BasePath(base), reference.HasAuthority() || base.HasAuthority());
    } else {
      builder.AddPath(BasePath(base));
    }
  }
  if (reference.HasQuery()) {
    builder.AddQuery(reference.Query());
  } else if (!referenceHasText && base.HasQuery()) {
    builder.AddQuery(base.Query());
  }
  if (reference.HasFragment()) {
    builder.AddFragment(reference.Fragment());
  } else if (reference.TextWithFragment().IsEmpty() && base.HasFragment()) {
    builder.AddFragment(base.Fragment());
  }
  return builder.ReleaseResult();
}

bool operator==(const URLInfo& a, const URLInfo& b) {
  if (a.HasScheme() != b.HasScheme()) return false;
  if (a.HasScheme() && a.Scheme() != b.Scheme()) return false;
  if (a.IsOpaque() != b.IsOpaque()) return false;
  if (a.IsOpaque()) return a.SchemeSpecificPart() == b.SchemeSpecificPart();
  if (a.HasAuthority() != b.HasAuthority()) return false;
  if (a.HasAuthority() && a.Authority() != b.Authority()) return false;
  if (a.HasPath() != b.HasPath()) return false;
  if (a.HasPath() && a.Path() != b.Path()) return false;
  if (a.HasQuery() != b.HasQuery()) return false;
  if (a.HasQuery() && a.Query() != b.Query()) return false;
  if (a.HasFragment() != b.HasFragment()) return false;
  return !a.HasFragment() || a.Fragment() == b.Fragment();
}
