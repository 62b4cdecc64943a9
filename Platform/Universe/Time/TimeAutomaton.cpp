/*
 * Turns a stack of numbers into the date, time and zone fields, driven by the actions of the
 * grammar. Each building step reads its numbers by depth and then pops exactly those, so the
 * numbers pushed before them come back to the top for a later step.
 */
#include "Platform/Universe/Time/TimeAutomaton.h"

TimeAutomaton::TimeAutomaton() : storage(), numbers(storage, cStackDepth, sizeof(int32_t)) {}

void TimeAutomaton::Reset() {
  numbers.Pop(numbers.Count());
  zoneGiven = false;
  weekdayMatches = true;
}

void TimeAutomaton::PushNumber(long value) { *static_cast<int32_t*>(numbers.Allocate()) = static_cast<int32_t>(value); }

int32_t TimeAutomaton::Number(unsigned depth) const {
  // The grammar reduces a production only once its numbers have been pushed.
  const void* at = numbers.AtDepth(depth);
  return at ? *static_cast<const int32_t*>(at) : 0;
}

void TimeAutomaton::Pop(unsigned count) { numbers.Pop(count); }

void TimeAutomaton::Add1900() {
  if (void* top = numbers.Top()) *static_cast<int32_t*>(top) += 1900;
}

void TimeAutomaton::BuildDate() {
  // For "01 Jan 1970" the stack holds 1, 1, 1970 from the bottom up, so the day lies deepest.
  date.day = static_cast<uint8_t>(Number(2));
  date.month = static_cast<Month>(Number(1));
  date.year = static_cast<uint32_t>(Number(0));
  Pop(3);
}

void TimeAutomaton::CheckDay() {
  // BuildDate() must have run: it fills date and removes the three numbers above the weekday,
  // which was pushed first.
  weekdayMatches = static_cast<int32_t>(date.DayOfWeek()) == Number(0);
  Pop(1);
}

void TimeAutomaton::BuildTimeWithSeconds() {
  time.hour = static_cast<uint8_t>(Number(2));
  time.minute = static_cast<uint8_t>(Number(1));
  time.second = static_cast<uint8_t>(Number(0));
  Pop(3);
}

void TimeAutomaton::BuildTimeWithNoSeconds() {
  time.hour = static_cast<uint8_t>(Number(1));
  time.minute = static_cast<uint8_t>(Number(0));
  time.second = 0;
  Pop(2);
}

void TimeAutomaton::MakeNamedZone() {
  zone = TimeZone(Number(0));
  zoneGiven = true;
  Pop(1);
}

void TimeAutomaton::MakeMilitaryZone() { MakeNamedZone(); }

// 530 (from "0530") gives 5 * 60 + 30 = 330 minutes, which is 19800 seconds.
int32_t TimeAutomaton::ZoneFromDigits(int32_t hhmm) { return ((hhmm / 100) * 60 + hhmm % 100) * 60; }

void TimeAutomaton::MakePositiveZone() {
  zone = TimeZone(ZoneFromDigits(Number(0)));
  zoneGiven = true;
  Pop(1);
}

void TimeAutomaton::MakeNegativeZone() {
  zone = TimeZone(-ZoneFromDigits(Number(0)));
  zoneGiven = true;
  Pop(1);
}
