/*
 * Works out how often content needs evaluating and whether a file is due. Each period met is
 * raised to at least one second and folded into a running greatest common divisor, while the child
 * periods form a stack that follows the nesting of messages. TimeToEvaluate then compares numbered
 * period slots instead of elapsed time.
 */
#include "VYRClient/AdviceList/EvaluationPeriods.h"

namespace {
int64_t GreatestCommonDivisor(int64_t a, int64_t b) {
  while (b != 0) {
    int64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

TimeInterval AtLeastSmallest(TimeInterval value) {
  return value < EvaluationPeriodState::cSmallestPeriod ? EvaluationPeriodState::cSmallestPeriod : value;
}
}  // namespace

// Rounds the truncated quotient down, so that no intermediate value can overflow.
int64_t tfloor(int64_t a, int64_t b) {
  // Division truncates towards zero, so negatives need a correction: -7 / 2 gives -3 with a
  // remainder, and the result is -4.
  int64_t quotient = a / b;
  return a % b != 0 && a < 0 ? quotient - 1 : quotient;
}

void EvaluationPeriodState::Reset() {
  childEvaluationPeriods.assign(1, cDefaultChildPeriod);
  gcdValid0 = gcdValid1 = false;
  nextP0 = nextP1 = lastInterval0 = lastInterval1 = TimeInterval::Zero();
}

void EvaluationPeriodState::PopChildPeriod() {
  if (!childEvaluationPeriods.empty()) childEvaluationPeriods.pop_back();
}

TimeInterval EvaluationPeriodState::TopChildPeriod() const {
  return childEvaluationPeriods.empty() ? cDefaultChildPeriod : childEvaluationPeriods.back();
}

void EvaluationPeriodState::Gcd0(TimeInterval value) { TakeGcd(value, gcdValid0, nextP0, lastInterval0); }

void EvaluationPeriodState::Gcd1(TimeInterval value) { TakeGcd(value, gcdValid1, nextP1, lastInterval1); }

void EvaluationPeriodState::TakeGcd(TimeInterval value, bool& valid, TimeInterval& next, TimeInterval& last) {
  value = AtLeastSmallest(value);
  // A repeat cannot change the divisor. After Reset last is zero, which no raised value equals, so
  // the first period is always taken.
  if (value == last) return;
  last = value;
  next = valid ? TimeInterval(GreatestCommonDivisor(next.Microseconds(), value.Microseconds())) : value;
  valid = true;
}

bool TimeToEvaluate(TimeInterval period, TimeInterval lastPass, TimeInterval thisPass, TimeInterval spread,
                    TimeInterval change) {
  if (period < EvaluationPeriodState::cSmallestPeriod) return true;
  if (lastPass == TimeInterval::Zero()) return true;
  // With period 10 s, spread 3 s and passes at 14 s and 18 s, the slots are 1 and 2, so the file
  // is due if the change came at 7 s or later.
  int64_t p = period.Microseconds();
  int64_t a = tfloor((lastPass + spread).Microseconds(), p);
  int64_t b = tfloor((thisPass + spread).Microseconds(), p);
  if (a >= b) return false;
  return a <= tfloor((change + spread).Microseconds(), p);
}
