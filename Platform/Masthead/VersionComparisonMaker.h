// VersionComparison and VersionComparisonMaker: how the masthead version headers compare
// with the version a reader expects. The maker is a DataReceiver for one header value;
// over several headers an equal one wins, else the first valid one decides. The target
// is borrowed.
#pragma once

#include <cstdint>

#include "Platform/Universe/Receivers/DataReceiver.h"
#include "Platform/Universe/Receivers/IntegerMaker.h"

enum VersionComparison : uint32_t {
  cNoMastheadVersion = 0,  // no valid version header
  cMastheadVersionLower = 1,
  cMastheadVersionEqual = 2,
  cMastheadVersionHigher = 3,
};

// The only masthead version this agent reads.
constexpr unsigned long cExpectedMastheadVersion = 2;

class VersionComparisonMaker : public DataReceiver {
public:
  VersionComparisonMaker() = default;
  VersionComparisonMaker(const VersionComparisonMaker&) = delete;
  VersionComparisonMaker& operator=(const VersionComparisonMaker&) = delete;

  // Binds the expected version and the result, which the caller starts at
  // cNoMastheadVersion, and returns the maker.
  DataReceiver& operator()(unsigned long expected, VersionComparison& comparison);

  void Start() override;
  void Receive(ConstData data) override;
  // A valid decimal value (digits and blanks, at most 32 bits) equal to the expected one
  // gives cMastheadVersionEqual; another sets lower or higher only while the result is
  // still cNoMastheadVersion.
  void ReceiveEnd() override;

private:
  // Above any 32-bit value, so it marks a value the number reader refused.
  static constexpr unsigned long cNoValue = ~0ul;

  unsigned long expected = cExpectedMastheadVersion;
  VersionComparison* target = nullptr;
  unsigned long value = cNoValue;
  IntegerMaker number;
};
