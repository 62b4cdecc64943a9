/*
 * Writes an interval as an optional sign, whole days and a clock part, peeling off the larger
 * units first. The clock part is left out when whole days leave no rest.
 */
#include "Platform/Universe/Time/TimeInterval.h"

#include "Platform/Universe/Time/TextWriting.h"

Buffer& operator<<(Buffer& out, TimeInterval interval) {
  int64_t rest = interval.Microseconds();
  int64_t sign = 1;
  if (rest < 0) {
    PutText(out, "-");
    sign = -1;
  }
  const int64_t day = TimeInterval::Day().Microseconds();
  // Dividing by a signed day keeps the most negative interval in range.
  int64_t days = rest / (sign * day);
  if (days >= 1) {
    PutDecimal(out, static_cast<uint64_t>(days), 0);
    PutText(out, days == 1 ? " day" : " days");
    // Moves rest toward zero for either sign: minus 26 hours writes "-1 day", keeps minus 2 hours
    // and ends as "-1 day, 02:00:00".
    rest -= sign * day * days;
    if (rest == 0) return out;
    PutText(out, ", ");
  }
  // Less than a day is left here, so the negation cannot overflow.
  uint64_t remainder = static_cast<uint64_t>(rest < 0 ? -rest : rest);
  const uint64_t hour = TimeInterval::Hour().Microseconds();
  const uint64_t minute = TimeInterval::Minute().Microseconds();
  const uint64_t second = TimeInterval::Second().Microseconds();
  PutDecimal(out, remainder / hour, 2);
  remainder %= hour;
  PutText(out, ":");
  PutDecimal(out, remainder / minute, 2);
  remainder %= minute;
  PutText(out, ":");
  PutDecimal(out, remainder / second, 2);
  remainder %= second;
  if (remainder == 0) return out;
  PutText(out, ".");
  PutDecimal(out, remainder / 1000, 3);
  // Microseconds add three more digits only when needed: ".500", but ".500250".
  if (remainder % 1000 != 0) PutDecimal(out, remainder % 1000, 3);
  return out;
}
