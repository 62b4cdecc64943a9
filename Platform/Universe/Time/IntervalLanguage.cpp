/*
 * Defines the words and productions of interval texts, tying productions to the stack operations
 * that compute the value. For "2 days, 01:30:00", MakeDays gives 172800, MakeHoursMinutesSeconds
 * 5400 and AddTimes 178200 seconds.
 */
#include "Platform/Universe/Time/IntervalLanguage.h"

#include "Platform/Universe/Time/IntervalAutomaton.h"

namespace {

typedef IntervalLanguage L;
typedef IntervalRPNSemantics R;

// The null entry ends the table and carries the kind given to unknown words.
const TokenTableAssociation<L::PartOfSpeech> cReservedWords[] = {
    {"day", L::dayWord},
    {"days", L::dayWord},
    {nullptr, L::endOfText},
};

void BuildGrammar(Grammar<L, R>& g) {
  g.AddProduction(&R::MakeDays, L::days, {L::numeral, L::dayWord});
  g.AddProduction(&R::MakeHoursMinutesSeconds, L::hoursMinutesSeconds,
                  {L::numeral, L::colon, L::numeral, L::colon, L::numeral});
  // The longer goal comes first: the search for an alternative stops at a final state.
  g.AddProduction(&R::AddTimes, L::endOfText, {L::days, L::comma, L::hoursMinutesSeconds});
  // A lone part needs no action: its reduction has already left the total on top of the stack.
  g.AddProduction(nullptr, L::endOfText, {L::days});
  g.AddProduction(nullptr, L::endOfText, {L::hoursMinutesSeconds});
}

}  // namespace

const Grammar<IntervalLanguage, IntervalRPNSemantics>& IntervalLanguage::TheGrammar() {
  static const Grammar<L, R> grammar = [] {
    Grammar<L, R> g;
    BuildGrammar(g);
    return g;
  }();
  return grammar;
}

const TokenTable<IntervalLanguage::PartOfSpeech>& IntervalReservedWords() {
  static const TokenTable<L::PartOfSpeech> table(cReservedWords);
  return table;
}
