/*
 * Compares each header value as it ends and keeps the outcome in the bound target across headers.
 */
#include "Platform/Masthead/VersionComparisonMaker.h"

DataReceiver& VersionComparisonMaker::operator()(unsigned long expectedVersion, VersionComparison& comparison) {
  expected = expectedVersion;
  target = &comparison;
  return *this;
}

void VersionComparisonMaker::Start() {
  value = cNoValue;
  number(value).Start();
}

void VersionComparisonMaker::Receive(ConstData data) { number.Receive(data); }

void VersionComparisonMaker::ReceiveEnd() {
  number.ReceiveEnd();
  if (target == nullptr || value == cNoValue) return;
  // With 2 expected, the values 3, 1, 2 give higher, leave it unchanged, then give equal.
  if (value == expected)
    *target = cMastheadVersionEqual;
  else if (*target == cNoMastheadVersion)
    *target = value < expected ? cMastheadVersionLower : cMastheadVersionHigher;
}
