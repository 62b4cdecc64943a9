/*
 * Forwards calls while passing is true; the first ReceiveEnd clears it, so later parts are
 * swallowed until Reset.
 */
#include "Platform/Universe/MIME/SignatureRemover.h"

SignatureRemover::SignatureRemover(LineReceiver& receiver) : receiver(&receiver) {}

void SignatureRemover::Reset() { passing = true; }

void SignatureRemover::Start(unsigned long position) {
  if (!passing) return;
  // Both are set, so the recorded range is empty until the part's end is known.
  firstStart = firstEnd = static_cast<uint32_t>(position);
  receiver->Start(position);
}

void SignatureRemover::Receive(ConstData data) {
  if (passing) receiver->Receive(data);
}

void SignatureRemover::ReceiveLineBreak(Range<unsigned long> lineBreak) {
  if (passing) receiver->ReceiveLineBreak(lineBreak);
}

void SignatureRemover::ReceiveEnd(unsigned long position) {
  if (!passing) return;
  receiver->ReceiveEnd(position);
  firstEnd = static_cast<uint32_t>(position);
  passing = false;
}
