/*
 * Tracks in atLineStart whether a break closes an empty line, which returns routing to main.
 */
#include "Platform/Universe/Receivers/LineRouter.h"

void LineRouter::Start(unsigned long position) {
  current = &main;
  atLineStart = true;
  main.Start(position);
}

void LineRouter::Receive(ConstData bytes) {
  current->Receive(bytes);
  atLineStart = false;
}

void LineRouter::ReceiveLineBreak(Range<unsigned long> lineBreak) {
  // Passed on before the switch, so the outgoing receiver still sees the empty line's break.
  current->ReceiveLineBreak(lineBreak);
  if (atLineStart && current != &main) current = &main;
  atLineStart = true;
}

void LineRouter::ReceiveEnd(unsigned long position) {
  if (!atLineStart) ReceiveLineBreak(Range<unsigned long>{0, 0});
  current->ReceiveEnd(position);
}
