// LineRouter: a line receiver that passes every line to its current receiver, which is its
// main receiver at the start and whenever an empty line has passed (a hook may hand the
// lines to another receiver until then). The end of the stream first closes a last line
// that has text, so that its receiver sees a whole line. It borrows the main receiver,
// which may be a member of the derived class: it is not touched before Start.
#pragma once

#include "Platform/Universe/Receivers/LineReceiver.h"

class LineRouter : public LineReceiver {
public:
  explicit LineRouter(LineReceiver& main) : main(main), current(&main) {}

  // The receiver that takes the lines from now on; an empty line gives them back to the
  // main receiver.
  void SetCurrent(LineReceiver* receiver) { current = receiver; }

  void Start(unsigned long position) override;
  void Receive(ConstData bytes) override;
  void ReceiveLineBreak(Range<unsigned long> lineBreak) override;
  void ReceiveEnd(unsigned long position) override;

private:
  LineReceiver& main;
  LineReceiver* current;
  bool atLineStart = true;
};
