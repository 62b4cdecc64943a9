// LineFlattener: a LineReceiver that turns a line stream back into a byte stream for a
// DataReceiver (borrowed), putting a chosen separator in place of every line break.
#pragma once

#include "Platform/Universe/Receivers/DataReceiver.h"
#include "Platform/Universe/Receivers/LineReceiver.h"

class LineFlattener : public LineReceiver {
public:
  LineFlattener() : separator(), target(nullptr) {}

  LineReceiver& operator()(ConstData newSeparator, DataReceiver& newTarget) {
    separator = newSeparator;
    target = &newTarget;
    return *this;
  }

  void Start(unsigned long position) override;
  void Receive(ConstData data) override;
  void ReceiveLineBreak(Range<unsigned long> range) override;
  // Passes the end on and forgets the target.
  void ReceiveEnd(unsigned long position) override;

  // The shared separators: CR, LF, CR LF, a blank, and nothing.
  static const ConstData cr;
  static const ConstData lf;
  static const ConstData crlf;
  static const ConstData space;
  static const ConstData nothing;

private:
  ConstData separator;
  DataReceiver* target;
};
