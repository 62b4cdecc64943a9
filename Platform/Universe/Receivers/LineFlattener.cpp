// Lines back to bytes with a chosen separator.
#include "Platform/Universe/Receivers/LineFlattener.h"

namespace {
// Static arrays keep the separators constant-initialised, ready before any other
// static object is built.
constexpr unsigned char cCRLFBytes[] = {0x0D, 0x0A};
constexpr unsigned char cLFBytes[] = {0x0A};
constexpr unsigned char cSpaceBytes[] = {0x20};
}  // namespace

const ConstData LineFlattener::cr(cCRLFBytes, cCRLFBytes + 1);
const ConstData LineFlattener::lf(cLFBytes, cLFBytes + 1);
const ConstData LineFlattener::crlf(cCRLFBytes, cCRLFBytes + 2);
const ConstData LineFlattener::space(cSpaceBytes, cSpaceBytes + 1);
const ConstData LineFlattener::nothing;

void LineFlattener::Start(unsigned long) {
  if (target) target->Start();
}

void LineFlattener::Receive(ConstData data) {
  if (target) target->Receive(data);
}

void LineFlattener::ReceiveLineBreak(Range<unsigned long>) {
  if (target) target->Receive(separator);
}

void LineFlattener::ReceiveEnd(unsigned long) {
  if (target) {
    DataReceiver* done = target;
    target = nullptr;
    done->ReceiveEnd();
  }
}
