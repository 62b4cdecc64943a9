/*
 * Turns a frequency word into a time span. Start binds the word buffer to a lower-casing filler,
 * Receive gathers the pieces, and ReceiveEnd looks up the whole word and writes the bound target.
 * "Half Hour" is thus looked up as "half hour" and gives 30 * 60 = 1800 seconds.
 */
#include "Platform/Masthead/MastheadPeriodMaker.h"

#include "Platform/Universe/Basics/Ascii.h"
#include "TokenTable.h"

namespace {

constexpr int64_t cMinute = 60, cHour = 60 * cMinute, cDay = 24 * cHour;

// Seconds per word, sorted by word; the closing row is the default.
const TokenTableAssociation<int64_t> cPeriods[] = {
    {"day", cDay},
    {"eight hours", 8 * cHour},
    {"fifteen minutes", 15 * cMinute},
    {"half day", 12 * cHour},
    {"half hour", 30 * cMinute},
    {"hour", cHour},
    {"month", 30 * cDay},
    {"two days", 2 * cDay},
    {"two months", 60 * cDay},
    {"two weeks", 14 * cDay},
    {"week", 7 * cDay},
    {nullptr, MastheadPeriodMaker::cDefaultPeriodSeconds},
};

const TokenTable<int64_t>& Periods() {
  static const TokenTable<int64_t> table(cPeriods);
  return table;
}

}  // namespace

// The longest listed word, "fifteen minutes", has 15 bytes, so a longer word cut at 16 cannot
// match a row by accident.
MastheadPeriodMaker::MastheadPeriodMaker() : word(wordBytes, sizeof wordBytes) {}

DataReceiver& MastheadPeriodMaker::operator()(TimeInterval& period) {
  target = &period;
  return *this;
}

void MastheadPeriodMaker::Start() { filler(word, Ascii::lowerCase).Start(); }

void MastheadPeriodMaker::Receive(ConstData data) { filler.Receive(data); }

void MastheadPeriodMaker::ReceiveEnd() {
  filler.ReceiveEnd();
  // Without a bound target the word is gathered and dropped.
  if (target) *target = PeriodOfWord(word.Written());
}

TimeInterval MastheadPeriodMaker::PeriodOfWord(ConstData lowered) {
  return TimeInterval::Second() * Periods()[lowered];
}

bool MastheadPeriodMaker::TableIsSorted() { return Periods().Sorted(); }
