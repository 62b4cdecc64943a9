/*
 * Compares paths by their bytes first, and only if those differ by walking both with two loops in
 * step.
 */
#include "Platform/Universe/URLs/URLPath.h"

#include "Platform/Universe/URLs/URLPathLoop.h"

ConstData URLPath::RelativePart() const { return IsAbsolute() ? ConstData(text.Start() + 1, text.End()) : text; }

bool operator==(const URLPath& a, const URLPath& b) {
  if (a.Text() == b.Text()) return true;
  if (a.IsAbsolute() != b.IsAbsolute()) return false;
  URLPathLoop x(a, URLPathLoop::AtStart);
  URLPathLoop y(b, URLPathLoop::AtStart);
  for (; !x.Finished() && !y.Finished(); ++x, ++y) {
    if (*x != *y) return false;
  }
  // Both must end together: "/a/" has an empty last segment that "/a" lacks.
  return x.Finished() && y.Finished();
}
