#include "Platform/Universe/Time/IntervalAutomaton.h"

#include <cstdint>

namespace {

typedef unsigned __int128 Amount;

constexpr Amount cUnitsPerSecond = DecimalNumeral::cFractionUnit;  // 10^18
constexpr Amount cUnitsPerMicrosecond = cUnitsPerSecond / 1000000;
// 10^14 seconds is beyond every TimeInterval (about 9.2 × 10^12 s), and ten times it
// times a day's seconds still fits in 128 bits, so capped values can be multiplied
// and added without overflow before they are capped again.
constexpr uint64_t cCapSeconds = 100000000000000ULL;
constexpr Amount cCap = static_cast<Amount>(cCapSeconds) * cUnitsPerSecond;

}  // namespace

IntervalAutomaton::IntervalAutomaton() : storage(), numbers(storage, cStackDepth, sizeof(Amount)) {}

void IntervalAutomaton::Reset() { numbers.Pop(numbers.Count()); }

IntervalAutomaton::Amount IntervalAutomaton::Capped(Amount value) { return value > cCap ? cCap : value; }

IntervalAutomaton::Amount IntervalAutomaton::Times(Amount value, uint32_t factor) { return Capped(value * factor); }

void IntervalAutomaton::PushNumber(const DecimalNumeral& value) {
  Amount amount =
      value.whole >= cCapSeconds ? cCap : static_cast<Amount>(value.whole) * cUnitsPerSecond + value.fraction;
  *static_cast<Amount*>(numbers.Allocate()) = amount;
}

IntervalAutomaton::Amount IntervalAutomaton::Number(unsigned depth) const {
  // The grammar reduces a production only once its numbers have been pushed.
  const void* at = numbers.AtDepth(depth);
  return at ? *static_cast<const Amount*>(at) : 0;
}

void IntervalAutomaton::Replace(unsigned popped, Amount value) {
  numbers.Pop(popped);
  *static_cast<Amount*>(numbers.Allocate()) = value;
}

void IntervalAutomaton::MakeDays() { Replace(1, Times(Number(0), 86400)); }

void IntervalAutomaton::MakeHoursMinutesSeconds() {
  Amount minutes = Capped(Times(Number(2), 60) + Number(1));
  Replace(3, Capped(Times(minutes, 60) + Number(0)));
}

void IntervalAutomaton::AddTimes() { Replace(2, Capped(Number(1) + Number(0))); }

TimeInterval IntervalAutomaton::Result() const {
  Amount microseconds = Number(0) / cUnitsPerMicrosecond;
  if (microseconds > static_cast<Amount>(INT64_MAX)) return TimeInterval::Largest();
  return TimeInterval(static_cast<int64_t>(microseconds));
}
