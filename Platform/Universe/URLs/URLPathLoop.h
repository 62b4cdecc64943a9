// URLPathLoop: walks the segments of a URLPath (without its leading "/") forwards from the
// first or backwards from the last. A trailing "/" gives a last, empty segment; "/" and
// the empty path have none. Borrows the path's text.
#pragma once

#include "Platform/Universe/URLs/URLPath.h"
#include "Platform/Universe/URLs/URLPathComponent.h"

class URLPathLoop {
public:
  enum AtStartTag { AtStart };
  enum AtEndTag { AtEnd };

  URLPathLoop(const URLPath& path, AtStartTag);
  URLPathLoop(const URLPath& path, AtEndTag);

  bool Finished() const { return finished; }
  const URLPathComponent& operator*() const { return current; }
  const URLPathComponent* operator->() const { return &current; }

  URLPathLoop& operator++();
  URLPathLoop& operator--();

  // Unfinished loops are equal when their segments start at the same byte; finished
  // loops are equal to each other.
  friend bool operator==(const URLPathLoop& a, const URLPathLoop& b);
  friend bool operator!=(const URLPathLoop& a, const URLPathLoop& b) { return !(a == b); }

private:
  const unsigned char* rangeBegin;
  const unsigned char* rangeEnd;
  URLPathComponent current;
  bool finished;
};
