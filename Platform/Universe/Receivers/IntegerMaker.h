// IntegerMaker: a DataReceiver that parses a decimal number of up to 32 bits from a header
// value. Blanks and tabs are skipped anywhere; anything else, or an overflow, fails, and
// a failed or empty value leaves the target unchanged. It never throws. The target is
// borrowed.
#pragma once

#include <cstdint>

#include "Platform/Universe/Receivers/DataReceiver.h"

class IntegerMaker : public DataReceiver {
public:
  IntegerMaker() : target(nullptr), sawDigit(false), failed(false), value(0) {}

  // Parses and drops the number.
  DataReceiver& operator()() {
    target = nullptr;
    return *this;
  }
  DataReceiver& operator()(unsigned long& newTarget) {
    target = &newTarget;
    return *this;
  }

  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

private:
  unsigned long* target;
  bool sawDigit;
  bool failed;
  uint32_t value;
};
