/*
 * Each step finds its segment by searching for the next "/" from the current one, so no list of
 * segments is built. Stepping beyond either end of the range sets finished, after which neither ++
 * nor -- moves the loop again.
 */
#include "Platform/Universe/URLs/URLPathLoop.h"

URLPathLoop::URLPathLoop(const URLPath& path, AtStartTag)
    : rangeBegin(path.RelativePart().Start()), rangeEnd(path.RelativePart().End()), finished(rangeBegin == rangeEnd) {
  if (finished) return;
  const unsigned char* end = rangeBegin;
  while (end != rangeEnd && *end != '/') ++end;
  current = URLPathComponent(rangeBegin, end);
}

URLPathLoop::URLPathLoop(const URLPath& path, AtEndTag)
    : rangeBegin(path.RelativePart().Start()), rangeEnd(path.RelativePart().End()), finished(rangeBegin == rangeEnd) {
  if (finished) return;
  const unsigned char* begin = rangeEnd;
  while (begin != rangeBegin && begin[-1] != '/') --begin;
  current = URLPathComponent(begin, rangeEnd);
}

URLPathLoop& URLPathLoop::operator++() {
  if (finished) return *this;
  if (current.End() == rangeEnd) {
    finished = true;
    return *this;
  }
  // For "a/" this lands on rangeEnd and gives an empty segment that also ends there, so the next
  // step finishes.
  const unsigned char* begin = current.End() + 1;
  const unsigned char* end = begin;
  while (end != rangeEnd && *end != '/') ++end;
  current = URLPathComponent(begin, end);
  return *this;
}

URLPathLoop& URLPathLoop::operator--() {
  if (finished) return *this;
  if (current.Begin() == rangeBegin) {
    finished = true;
    return *this;
  }
  const unsigned char* end = current.Begin() - 1;
  const unsigned char* begin = end;
  while (begin != rangeBegin && begin[-1] != '/') --begin;
  current = URLPathComponent(begin, end);
  return *this;
}

bool operator==(const URLPathLoop& a, const URLPathLoop& b) {
  if (a.finished || b.finished) return a.finished && b.finished;
  // The start identifies a segment even when it is empty, since a "/" lies between neighbours.
  return a.current.Begin() == b.current.Begin();
}
