#include "Platform/Universe/MIME/MultipartSplitter.h"

namespace {
const unsigned char cDashes[] = {'-', '-'};
}

MultipartSplitter::MultipartSplitter() : MultipartSplitter(LineReceiver::ignore, ConstData()) {}

MultipartSplitter::MultipartSplitter(LineReceiver& part, ConstData boundary)
    : delimiter(delimiterBytes, cDelimiterCapacity),
      match(delimiterBytes),
      part(&part),
      current(&LineReceiver::ignore) {
  (*this)(part, boundary);
}

LineReceiver& MultipartSplitter::operator()(LineReceiver& newPart, ConstData boundary) {
  part = &newPart;
  // An over-long boundary is cut before the closing dashes are added, so that the close
  // delimiter stays distinct from the delimiter proper.
  const size_t kept = boundary.Length() < cBoundaryCapacity ? boundary.Length() : cBoundaryCapacity;
  delimiter.Reset();
  delimiter << ConstData(cDashes, 2) << ConstData(boundary.Start(), kept) << ConstData(cDashes, 2);
  match = delimiter.Start();
  return *this;
}

void MultipartSplitter::Start(unsigned long position) {
  matching = true;
  noBreakPending = true;
  state = cPreamble;
  match = delimiter.Start();
  heldBreak = Range<unsigned long>{position, position};
  current = &LineReceiver::ignore;
}

void MultipartSplitter::FailMatch() {
  matching = false;
  if (!noBreakPending) {
    noBreakPending = true;
    current->ReceiveLineBreak(heldBreak);
  }
  // The bytes matched so far equal the start of the delimiter text.
  if (match != delimiter.Start()) current->Receive(ConstData(delimiter.Start(), match));
}

void MultipartSplitter::Receive(ConstData data) {
  if (!matching) {
    current->Receive(data);
    return;
  }
  const unsigned char* p = data.Start();
  while (p != data.End() && match != delimiter.Current() && *p == *match) {
    ++p;
    ++match;
  }
  if (p == data.End()) return;
  if (Unmatched() <= 2) {
    // "--" and the whole boundary with more text after it: still a delimiter line, whose
    // kind is settled at its break. The rest of the line is dropped.
    matching = false;
    current->ReceiveEnd(heldBreak.start);
    current = &LineReceiver::ignore;
    return;
  }
  FailMatch();
  current->Receive(ConstData(p, data.End()));
}

void MultipartSplitter::EndPart(unsigned long position) {
  current->ReceiveEnd(heldBreak.start);
  if (Unmatched() > 0) {
    current = part;
    state = cInPart;
    current->Start(position);
  } else {
    current = &LineReceiver::ignore;
    state = cEpilogue;
  }
}

void MultipartSplitter::ReceiveLineBreak(Range<unsigned long> lineBreak) {
  if (matching && Unmatched() > 2) FailMatch();
  if (Unmatched() > 2) {
    heldBreak = lineBreak;
    noBreakPending = false;
  } else {
    EndPart(lineBreak.end);
    noBreakPending = true;
    heldBreak = Range<unsigned long>{lineBreak.end, lineBreak.end};
  }
  matching = state != cEpilogue;
  match = delimiter.Start();
}

void MultipartSplitter::ReceiveEnd(unsigned long position) {
  if (matching && Unmatched() > 2) FailMatch();
  if (Unmatched() <= 2) EndPart(position);
  current->ReceiveEnd(position);
  current = &LineReceiver::ignore;
}
