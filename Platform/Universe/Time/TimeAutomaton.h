// TimeRPNSemantics and TimeAutomaton: the stack machine that assembles a date, a time of
// day and a zone as the date-time grammar reduces its productions. Every token's number
// is pushed when the token is shifted, so a production's numbers are on the stack, the
// last on top. The automaton owns its small number stack.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/FiniteStackBase.h"
#include "Platform/Universe/Time/DateRecord.h"
#include "Platform/Universe/Time/TimeOfDay.h"
#include "Platform/Universe/Time/TimeZone.h"

class TimeRPNSemantics {
public:
  virtual ~TimeRPNSemantics() = default;
  virtual void Reset() = 0;
  virtual void PushNumber(long value) = 0;
  virtual void Add1900() = 0;
  virtual void BuildDate() = 0;
  virtual void CheckDay() = 0;
  virtual void BuildTimeWithSeconds() = 0;
  virtual void BuildTimeWithNoSeconds() = 0;
  virtual void MakeNamedZone() = 0;
  virtual void MakePositiveZone() = 0;
  virtual void MakeNegativeZone() = 0;
  virtual void MakeMilitaryZone() = 0;
};

class TimeAutomaton : public TimeRPNSemantics {
public:
  // Numbers a text may leave pending; one more throws StackFull.
  static constexpr unsigned cStackDepth = 6;

  TimeAutomaton();
  TimeAutomaton(const TimeAutomaton&) = delete;
  TimeAutomaton& operator=(const TimeAutomaton&) = delete;

  void Reset() override;
  void PushNumber(long value) override;
  // The two-digit year on top becomes 19xx.
  void Add1900() override;
  void BuildDate() override;
  // Records whether the weekday on top matches the date built.
  void CheckDay() override;
  void BuildTimeWithSeconds() override;
  void BuildTimeWithNoSeconds() override;
  void MakeNamedZone() override;
  void MakePositiveZone() override;
  void MakeNegativeZone() override;
  void MakeMilitaryZone() override;

  DateRecord date;
  TimeOfDay time;
  TimeZone zone;
  bool zoneGiven = false;
  bool weekdayMatches = true;

private:
  // The number depth places below the top (0 is the top).
  int32_t Number(unsigned depth) const;
  void Pop(unsigned count);
  // Zone from a four-digit hhmm number; minutes of 60 or more are not refused.
  static int32_t ZoneFromDigits(int32_t hhmm);

  int32_t storage[cStackDepth];
  FiniteStackBase numbers;
};
