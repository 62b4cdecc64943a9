// Bytes to lines.
#include "Platform/Universe/Receivers/LineMaker.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void LineMaker::Start(unsigned long startPosition) {
  position = static_cast<uint32_t>(startPosition);
  pendingBreak = 0;
  receiver->Start(startPosition);
}

namespace {
// The first CR or LF at or after p, or end. Lines are short, so one pass that tests
// sixteen bytes for both at once beats two searches for one byte each.
const unsigned char* FindBreak(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    if (found) return p + __builtin_ctz(static_cast<unsigned>(found));
  }
#endif
  while (p != end && *p != '\r' && *p != '\n') ++p;
  return p;
}
}  // namespace

void LineMaker::Receive(ConstData data) {
  const unsigned char* p = data.Start();
  const unsigned char* end = data.End();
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
    const unsigned char* scan = FindBreak(p, end);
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
