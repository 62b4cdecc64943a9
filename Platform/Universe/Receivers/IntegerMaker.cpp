// A decimal number from a header value.
#include "Platform/Universe/Receivers/IntegerMaker.h"

#include "Platform/Universe/Basics/CheckedArithmetic.h"

void IntegerMaker::Start() {
  sawDigit = false;
  failed = false;
  value = 0;
}

void IntegerMaker::Receive(ConstData data) {
  for (size_t i = 0; i < data.Length() && !failed; ++i) {
    unsigned char c = data[i];
    // "1 2" reads as 12, since a blank does not end the number.
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '9' || !CanMultiply(value, 10) || !CanAdd(value * 10ul, c - '0')) {
      failed = true;
      break;
    }
    sawDigit = true;
    value = value * 10 + (c - '0');
  }
}

void IntegerMaker::ReceiveEnd() {
  // The target is written only here, so a failure late in the value cannot leave a partial number
  // in it.
  if (target && sawDigit && !failed) *target = value;
}
