#include "Platform/Universe/Time/TextToTime.h"

#include "Platform/Universe/Time/TimeAutomaton.h"
#include "Platform/Universe/Time/TimeLexer.h"
#include "Platform/Universe/Time/TimeParser.h"

namespace {

// Parses and checks the values; zoneGiven tells whether the text named a zone.
TimeObject Parse(ConstData text, bool& zoneGiven) {
  TimeAutomaton automaton;
  TimeParser parser(automaton);
  TimeLexer lexer(parser);
  lexer.Start();
  lexer.Receive(text);
  lexer.ReceiveEnd();
  if (!automaton.date.Valid()) throw NoSuchDate();
  if (!automaton.time.Valid()) throw NoSuchTimeOfDay();
  if (!automaton.weekdayMatches) throw WrongDayOfWeek();
  zoneGiven = automaton.zoneGiven;
  return TimeObject(automaton.date, automaton.time, automaton.zone);
}

}  // namespace

TimeObject TextToTime(ConstData text) {
  bool zoneGiven = false;
  TimeObject result = Parse(text, zoneGiven);
  if (!zoneGiven) throw NoTimeZone();
  return result;
}

TimeObject TextToTime(ConstData text, TimeZone zone) {
  bool zoneGiven = false;
  TimeObject result = Parse(text, zoneGiven);
  if (zoneGiven) {
    // Seen in an eastern zone's text and converted westwards, the first hours of year 0
    // fall before it, where no date exists: the calendar would wrap to a nonsense date.
    int64_t secondsFromYearZero = static_cast<int64_t>(result.date.AbsoluteDay()) * TimeObject::cSecondsPerDay +
                                  result.time.SecondOfDay() + (static_cast<int64_t>(zone.offset) - result.zone.offset);
    if (secondsFromYearZero < 0) throw NoSuchDate();
    result.SetTimeZone(zone);
  } else
    result.zone = zone;
  return result;
}
