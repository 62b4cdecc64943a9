// The evaluation-period rules a content reader applies while it reads a file: a stack of
// child periods (what each message hands down to its children) and two greatest common
// divisors of the periods met, the second only of periods read since the computer last
// changed. A file is read again when a period boundary, shifted by the file's spread,
// has passed since its last pass (TimeToEvaluate). All values are background time.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Universe/Time/TimeInterval.h"

// floor(a / b) for positive b.
int64_t tfloor(int64_t a, int64_t b);

class EvaluationPeriodState {
public:
  static constexpr TimeInterval cDefaultChildPeriod = TimeInterval::Second();
  static constexpr TimeInterval cSmallestPeriod = TimeInterval::Second();
  static constexpr TimeInterval cNever = TimeInterval::Largest();

  // The stack holds the default child period alone; no GCD is held.
  void Reset();
  void PushChildPeriod(TimeInterval period) { childEvaluationPeriods.push_back(period); }
  // A pop without a push (a message cut short before its body) leaves the default.
  void PopChildPeriod();
  TimeInterval TopChildPeriod() const;

  void Gcd0(TimeInterval value);
  void Gcd1(TimeInterval value);
  // The GCD of the periods met, else 1 second; of those since the last change, else never.
  TimeInterval GetNextEvaluationTimeInterval0() const { return gcdValid0 ? nextP0 : cSmallestPeriod; }
  TimeInterval GetNextEvaluationTimeInterval1() const { return gcdValid1 ? nextP1 : cNever; }

  std::vector<TimeInterval> childEvaluationPeriods{cDefaultChildPeriod};
  bool gcdValid0 = false;
  TimeInterval nextP0;
  TimeInterval lastInterval0;
  bool gcdValid1 = false;
  TimeInterval nextP1;
  TimeInterval lastInterval1;

private:
  static void TakeGcd(TimeInterval value, bool& valid, TimeInterval& next, TimeInterval& last);
};

// Whether a file with that period is due: always for a period below 1 second or a file
// never passed; else when a period boundary (shifted by spread) lies between the last
// pass and this one and the last change came at or after the last pass's period slot.
bool TimeToEvaluate(TimeInterval period, TimeInterval lastPass, TimeInterval thisPass, TimeInterval spread,
                    TimeInterval change);
