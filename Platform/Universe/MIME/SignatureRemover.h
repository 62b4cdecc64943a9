// SignatureRemover: a filter for the part stream of a MultipartSplitter that lets only
// the first part through, so a reader of signed content that does not check the
// signature drops the signature part. The receiver of the first part is borrowed.
#pragma once

#include <cstdint>

#include "Platform/Universe/Receivers/LineReceiver.h"

class SignatureRemover : public LineReceiver {
public:
  explicit SignatureRemover(LineReceiver& receiver);
  SignatureRemover(const SignatureRemover&) = delete;
  SignatureRemover& operator=(const SignatureRemover&) = delete;

  // Lets the first part of the next message through again.
  void Reset();

  void Start(unsigned long position) override;
  void Receive(ConstData data) override;
  void ReceiveLineBreak(Range<unsigned long> lineBreak) override;
  void ReceiveEnd(unsigned long position) override;

  // Where the first part started and ended.
  uint32_t firstStart = 0;
  uint32_t firstEnd = 0;

private:
  LineReceiver* receiver;
  bool passing = true;
};
