// Bytes to lines.
#include "Platform/Universe/Receivers/LineMaker.h"

void LineMaker::Start(unsigned long startPosition) {
  position = static_cast<uint32_t>(startPosition);
  pendingBreak = 0;
  receiver->Start(startPosition);
}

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
    const unsigned char* scan = p;
    while (scan != end && *scan != '\r' && *scan != '\n') ++scan;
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
