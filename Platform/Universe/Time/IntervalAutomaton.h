// IntervalRPNSemantics and IntervalAutomaton: the stack machine that adds up the parts of
// an interval text as the interval grammar reduces its productions. It computes exactly,
// in integer units of 10^-18 seconds, so that every text the interval writer produces
// reads back to the same microsecond (doubles cannot: they hold 53 bits, and summing
// fraction digits in them loses the last microsecond of many values). Numbers beyond
// any interval are held at a cap; the result is then the largest TimeInterval. The
// automaton owns its small number stack.
#pragma once

#include "Platform/Universe/Basics/FiniteStackBase.h"
#include "Platform/Universe/Parsing/FloatingPointNumeralLexeme.h"
#include "Platform/Universe/Time/TimeInterval.h"

class IntervalRPNSemantics {
public:
  virtual ~IntervalRPNSemantics() = default;
  virtual void Reset() = 0;
  virtual void PushNumber(const DecimalNumeral& value) = 0;
  virtual void MakeDays() = 0;
  virtual void MakeHoursMinutesSeconds() = 0;
  virtual void AddTimes() = 0;
};

class IntervalAutomaton : public IntervalRPNSemantics {
public:
  // Numbers a text may leave pending; one more throws StackFull.
  static constexpr unsigned cStackDepth = 4;

  IntervalAutomaton();
  IntervalAutomaton(const IntervalAutomaton&) = delete;
  IntervalAutomaton& operator=(const IntervalAutomaton&) = delete;

  void Reset() override;
  void PushNumber(const DecimalNumeral& value) override;
  // The number on top is days: it becomes seconds.
  void MakeDays() override;
  // Hours, minutes and seconds on top become seconds.
  void MakeHoursMinutesSeconds() override;
  void AddTimes() override;

  // The number on top, truncated to whole microseconds and clamped to the largest
  // TimeInterval; zero when nothing was parsed.
  TimeInterval Result() const;

private:
  // Seconds in units of 10^-18, at most cCap.
  typedef unsigned __int128 Amount;

  static Amount Capped(Amount value);
  static Amount Times(Amount value, uint32_t factor);
  Amount Number(unsigned depth) const;
  void Replace(unsigned popped, Amount value);

  Amount storage[cStackDepth];
  FiniteStackBase numbers;
};
