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
  if (!automaton.date.Valid())
    throw NoSuchDate();
  if (!automaton.time.Valid())
    throw NoSuchTimeOfDay();
  if (!automaton.weekdayMatches)
    throw WrongDayOfWeek();
  zoneGiven = automaton.zoneGiven;
  return TimeObject(automaton.date, automaton.time, automaton.zone);
}

}  // namespace

TimeObject TextToTime(ConstData text) {
  bool zoneGiven = false;
  TimeObject result = Parse(text, zoneGiven);
  if (!zoneGiven)
    throw NoTimeZone();
  return result;
}

TimeObject TextToTime(ConstData text, TimeZone zone) {
  bool zoneGiven = false;
  TimeObject result = Parse(text, zoneGiven);
  if (zoneGiven)
    result.SetTimeZone(zone);
  else
    result.zone = zone;
  return result;
}
