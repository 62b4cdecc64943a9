/*
 * Manages the owned text of a URL and converts between file locations and "file" URLs. Copying and
 * construction from text all go through the assignment from ConstData, the one place that
 * allocates and copies bytes. Resolution and comparison work on URLInfo breakdowns of the text.
 */
#include "Platform/Universe/URLs/URL.h"

#include <cstring>
#include <string>
#include <utility>

#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/URLs/URLBuilder.h"
#include "Platform/Universe/URLs/URLDecoder.h"
#include "Platform/Universe/URLs/URLInfo.h"
#include "Platform/Universe/URLs/URLPathLoop.h"

URL::URL(ConstData data) { *this = data; }

URL::URL(const URL& other) { *this = other.TextWithFragment(); }

URL::URL(URL&& other) noexcept : text(other.text), length(other.length) {
  other.text = nullptr;
  other.length = 0;
}

URL& URL::operator=(const URL& other) {
  if (this != &other) *this = other.TextWithFragment();
  return *this;
}

URL& URL::operator=(URL&& other) noexcept {
  // The old text moves into the other object, which frees it in its destructor.
  std::swap(text, other.text);
  std::swap(length, other.length);
  return *this;
}

URL& URL::operator=(ConstData data) {
  if (data.IsEmpty()) {
    delete[] text;
    text = nullptr;
    length = 0;
    return *this;
  }
  uint32_t n = static_cast<uint32_t>(data.Length());
  if (!text || n > length) {
    // The new buffer is filled before the old one is freed, because the data may point into this
    // URL's own text.
    unsigned char* fresh = new unsigned char[n];
    memcpy(fresh, data.Start(), n);
    delete[] text;
    text = fresh;
  } else {
    // The source may overlap the buffer, for example when a URL is assigned a part of itself, so
    // memcpy would not do.
    memmove(text, data.Start(), n);
  }
  length = n;
  return *this;
}

URL::~URL() { delete[] text; }

ConstData URL::TextWithFragment() const { return text ? ConstData(text, length) : ConstData(); }

URL& URL::operator+=(const URL& base) {
  URLInfo reference(*this);
  if (reference.HasScheme()) return *this;
  URLInfo baseInfo(base);
  *this = reference + baseInfo;
  return *this;
}

URL operator+(const URL& reference, const URL& base) {
  URL result(reference);
  result += base;
  return result;
}

bool operator==(const URL& a, const URL& b) {
  if (a.TextWithFragment() == b.TextWithFragment()) return true;
  return URLInfo(a) == URLInfo(b);
}

bool IsLocalFile(const URLInfo& info) {
  return info.HasScheme() && info.HasAuthority() && Ascii::EqualIgnoringCase(info.Scheme(), "file");
}

bool IsLocalFile(const URL& url) { return url.Length() > 0 && IsLocalFile(URLInfo(url)); }

URL MakeFileURL(const FileLocation& location) {
  URLBuilder builder;
  builder.AddScheme("file");
  builder.AddAuthority(ConstData());
  builder.MakePathAbsolute();
  const char* path = location.FullPathName();
  const char* piece = path;
  for (const char* slash; (slash = strchr(piece, '/')) != nullptr; piece = slash + 1) {
    builder.AddPathComponentName(ConstData(piece, static_cast<size_t>(slash - piece)));
  }
  // A path ending in "/" leaves nothing here, so no empty last segment is added.
  if (*piece) builder.AddPathComponentName(ConstData(piece));
  return builder.ReleaseResult();
}

FileLocation ResolveFileURL(const URLInfo& info) {
  std::string result;
  for (URLPathLoop loop(info.Path(), URLPathLoop::AtStart); !loop.Finished(); ++loop) {
    Stringy name = URLToStringy(loop->Name().EncodedText());
    result.append(name.GetText(), name.GetLength());
    // Every name gets a "/" after it, the last one too: the names "", "var" and "tmp" give
    // "/var/tmp/".
    result += '/';
  }
  return MakeFileLocation(result.c_str());
}

FileLocation ResolveFileURL(const URL& url) { return ResolveFileURL(URLInfo(url)); }
