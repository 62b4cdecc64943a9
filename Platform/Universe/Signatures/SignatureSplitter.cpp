/*
 * Routes the parts of a multipart body by one flag. While first is set, events go to both content
 * and digest; afterwards they go to rest alone. The end of the first part clears the flag, and
 * Reset sets it again.
 */
#include "Platform/Universe/Signatures/SignatureSplitter.h"

namespace {
const unsigned char cCanonicalBreak[] = {'\r', '\n'};
}

SignatureSplitter::SignatureSplitter()
    : content(&LineReceiver::ignore), digest(&DataReceiver::ignore), rest(&LineReceiver::ignore) {}

SignatureSplitter::SignatureSplitter(LineReceiver& content, DataReceiver& digest, LineReceiver& rest)
    : content(&content), digest(&digest), rest(&rest) {}

LineReceiver& SignatureSplitter::operator()(LineReceiver& contentReceiver, DataReceiver& digestReceiver,
                                            LineReceiver& restReceiver) {
  content = &contentReceiver;
  digest = &digestReceiver;
  rest = &restReceiver;
  // Without this, a splitter that has already seen a first part would send the new one to rest and
  // digest nothing.
  Reset();
  return *this;
}

void SignatureSplitter::Start(unsigned long position) {
  if (!first) return rest->Start(position);
  // Both are set, so a first part that never ends reads as an empty range.
  firstStart = firstEnd = position;
  content->Start(position);
  digest->Start();
}

void SignatureSplitter::Receive(ConstData data) {
  if (!first) return rest->Receive(data);
  content->Receive(data);
  digest->Receive(data);
}

void SignatureSplitter::ReceiveLineBreak(Range<unsigned long> lineBreak) {
  if (!first) return rest->ReceiveLineBreak(lineBreak);
  content->ReceiveLineBreak(lineBreak);
  digest->Receive(ConstData(cCanonicalBreak, sizeof cCanonicalBreak));
}

void SignatureSplitter::ReceiveEnd(unsigned long position) {
  if (!first) return rest->ReceiveEnd(position);
  content->ReceiveEnd(position);
  digest->ReceiveEnd();
  firstEnd = position;
  first = false;
}
