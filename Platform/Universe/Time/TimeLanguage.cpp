/*
 * Holds the word table and the productions that drive the date-time parser. Words and numerals
 * leave numbers on the automaton's stack; a production with an action consumes or changes them,
 * while one with a null action only groups symbols and leaves the numbers for a later production.
 * The date is therefore built before the weekday is checked, and the time before the zone is made.
 */
#include "Platform/Universe/Time/TimeLanguage.h"

#include "Platform/Universe/Time/TimeAutomaton.h"

namespace {

typedef TimeLanguage L;
typedef TimeRPNSemantics R;

// Sorted, lower case: weekdays (value: DayOfWeek), months (Month), named zones and
// military letters (seconds east of UTC; there is no "j").
const TokenTableAssociation<TimeParsingAction> cReservedWords[] = {
    {"a", {L::militaryZone, 3600}},   {"apr", {L::monthName, 4}},       {"aug", {L::monthName, 8}},
    {"b", {L::militaryZone, 7200}},   {"c", {L::militaryZone, 10800}},  {"cdt", {L::zoneName, -18000}},
    {"cst", {L::zoneName, -21600}},   {"d", {L::militaryZone, 14400}},  {"dec", {L::monthName, 12}},
    {"e", {L::militaryZone, 18000}},  {"edt", {L::zoneName, -14400}},   {"est", {L::zoneName, -18000}},
    {"f", {L::militaryZone, 21600}},  {"feb", {L::monthName, 2}},       {"fri", {L::dayName, 5}},
    {"g", {L::militaryZone, 25200}},  {"gmt", {L::zoneName, 0}},        {"h", {L::militaryZone, 28800}},
    {"i", {L::militaryZone, 32400}},  {"jan", {L::monthName, 1}},       {"jul", {L::monthName, 7}},
    {"jun", {L::monthName, 6}},       {"k", {L::militaryZone, 36000}},  {"l", {L::militaryZone, 39600}},
    {"m", {L::militaryZone, 43200}},  {"mar", {L::monthName, 3}},       {"may", {L::monthName, 5}},
    {"mdt", {L::zoneName, -21600}},   {"mon", {L::dayName, 1}},         {"mst", {L::zoneName, -25200}},
    {"n", {L::militaryZone, -3600}},  {"nov", {L::monthName, 11}},      {"o", {L::militaryZone, -7200}},
    {"oct", {L::monthName, 10}},      {"p", {L::militaryZone, -10800}}, {"pdt", {L::zoneName, -25200}},
    {"pst", {L::zoneName, -28800}},   {"q", {L::militaryZone, -14400}}, {"r", {L::militaryZone, -18000}},
    {"s", {L::militaryZone, -21600}}, {"sat", {L::dayName, 6}},         {"sep", {L::monthName, 9}},
    {"sun", {L::dayName, 0}},         {"t", {L::militaryZone, -25200}}, {"thu", {L::dayName, 4}},
    {"tue", {L::dayName, 2}},         {"u", {L::militaryZone, -28800}}, {"ut", {L::zoneName, 0}},
    {"v", {L::militaryZone, -32400}}, {"w", {L::militaryZone, -36000}}, {"wed", {L::dayName, 3}},
    {"x", {L::militaryZone, -39600}}, {"y", {L::militaryZone, -43200}}, {"z", {L::militaryZone, 0}},
    {nullptr, {L::endOfText, 0}},
};

// For "Thu, 01 Jan 70 10:30 GMT" the actions run in the order Add1900, BuildDate, CheckDay,
// BuildTimeWithNoSeconds, MakeNamedZone.
void BuildGrammar(Grammar<L, R>& g) {
  // Longer productions come before shorter ones with the same prefix.
  g.AddProduction(nullptr, L::monthYear, {L::monthName, L::fourDigits});
  // A year of three digits is taken as written, like one of four: "099" is the year 99.
  g.AddProduction(nullptr, L::monthYear, {L::monthName, L::threeDigits});
  // Changes the year in place, "70" to 1970, so that BuildDate still finds the day, month and year
  // as the top three numbers.
  g.AddProduction(&R::Add1900, L::monthYear, {L::monthName, L::twoDigits});
  g.AddProduction(&R::BuildDate, L::date, {L::oneDigit, L::monthYear});
  g.AddProduction(&R::BuildDate, L::date, {L::twoDigits, L::monthYear});
  // Only this form checks a weekday; a date without one leaves weekdayMatches at its initial true.
  g.AddProduction(&R::CheckDay, L::fullDate, {L::dayName, L::comma, L::date});
  g.AddProduction(nullptr, L::fullDate, {L::date});
  // Has no action: the hour and minute stay on the stack until it is known whether seconds follow.
  g.AddProduction(nullptr, L::hoursMinutes, {L::twoDigits, L::colon, L::twoDigits});
  g.AddProduction(&R::BuildTimeWithSeconds, L::timeOfDay, {L::hoursMinutes, L::colon, L::twoDigits});
  g.AddProduction(&R::BuildTimeWithNoSeconds, L::timeOfDay, {L::hoursMinutes});
  // The sign is a symbol without a number of its own, so the choice between this production and
  // the next one carries it to the automaton.
  g.AddProduction(&R::MakePositiveZone, L::endOfText, {L::fullDate, L::timeOfDay, L::plus, L::fourDigits});
  g.AddProduction(&R::MakeNegativeZone, L::endOfText, {L::fullDate, L::timeOfDay, L::minus, L::fourDigits});
  g.AddProduction(&R::MakeNamedZone, L::endOfText, {L::fullDate, L::timeOfDay, L::zoneName});
  g.AddProduction(&R::MakeMilitaryZone, L::endOfText, {L::fullDate, L::timeOfDay, L::militaryZone});
  // No zone action runs here, so zoneGiven stays false and TextToTime() either throws NoTimeZone
  // or uses its caller's zone.
  g.AddProduction(nullptr, L::endOfText, {L::fullDate, L::timeOfDay});
}

}  // namespace

// The function-local static is built once, even when threads make the first call together, and the
// reference stays good for later parsers.
const Grammar<TimeLanguage, TimeRPNSemantics>& TimeLanguage::TheGrammar() {
  static const Grammar<L, R> grammar = [] {
    Grammar<L, R> g;
    BuildGrammar(g);
    return g;
  }();
  return grammar;
}

const TokenTable<TimeParsingAction>& TimeReservedWords() {
  static const TokenTable<TimeParsingAction> table(cReservedWords);
  return table;
}
