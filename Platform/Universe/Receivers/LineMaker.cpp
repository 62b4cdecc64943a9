// Bytes to lines.
#include "Platform/Universe/Receivers/LineMaker.h"

#include <cstring>

void LineMaker::Start(unsigned long startPosition) {
  position = static_cast<uint32_t>(startPosition);
  pendingBreak = 0;
  receiver->Start(startPosition);
}

namespace {
// The first CR or LF at or after a position of one push, found with memchr. Positions
// only move forward, so each byte is searched at most once for each of the two.
class BreakFinder {
public:
  BreakFinder(const unsigned char* start, const unsigned char* end)
      : end(end), cr(Find(start, '\r')), lf(Find(start, '\n')) {}

  // The first CR or LF at or after p, or the end.
  const unsigned char* Next(const unsigned char* p) {
    if (cr < p) cr = Find(p, '\r');
    if (lf < p) lf = Find(p, '\n');
    return cr < lf ? cr : lf;
  }

private:
  const unsigned char* Find(const unsigned char* p, unsigned char byte) const {
    const void* found = p == end ? nullptr : std::memchr(p, byte, static_cast<size_t>(end - p));
    return found ? static_cast<const unsigned char*>(found) : end;
  }

  const unsigned char* end;
  const unsigned char* cr;  // the first CR at or after the last search's start; end: none
  const unsigned char* lf;  // likewise for LF
};
}  // namespace

void LineMaker::Receive(ConstData data) {
  const unsigned char* p = data.Start();
  const unsigned char* end = data.End();
  BreakFinder breaks(p, end);
  while (p != end) {
    if (pendingBreak) {
      uint32_t length = 1;
      if (*p == pendingBreak) {
        length = 2;
        ++p;
      }
      receiver->ReceiveLineBreak(Range<unsigned long>(position, position + length));
      position += length;
      pendingBreak = 0;
      continue;
    }
    const unsigned char* scan = breaks.Next(p);
    if (scan != p) {
      receiver->Receive(ConstData(p, scan));
      position += static_cast<uint32_t>(scan - p);
    }
    if (scan != end) {
      // The break's length is known only from the next byte.
      pendingBreak = *scan == '\r' ? '\n' : '\r';
      ++scan;
    }
    p = scan;
  }
}

void LineMaker::ReceiveEnd() {
  if (pendingBreak) {
    receiver->ReceiveLineBreak(Range<unsigned long>(position, position + 1));
    position += 1;
    pendingBreak = 0;
  }
  receiver->ReceiveEnd(position);
}
