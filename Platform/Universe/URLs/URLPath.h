// URLPath: a borrowed byte range holding a URL path. Two paths are equal when their bytes
// are, or when both are absolute or both relative and their segments pairwise have equal
// names as encoded data and byte-identical parameters.
#pragma once

#include "ConstData.h"

class URLPath {
public:
  URLPath() = default;
  explicit URLPath(ConstData text) : text(text) {}

  ConstData Text() const { return text; }
  bool IsAbsolute() const { return !text.IsEmpty() && text[0] == '/'; }
  // The path without its leading "/" when absolute, else the whole path.
  ConstData RelativePart() const;

private:
  ConstData text;
};

bool operator==(const URLPath& a, const URLPath& b);
inline bool operator!=(const URLPath& a, const URLPath& b) { return !(a == b); }
