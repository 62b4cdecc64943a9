// IntervalLanguage: the symbols, reserved words and grammar of interval texts: "2 days",
// "01:30:00" (hours, minutes, seconds), or both joined by ",". The word table and the
// grammar are static, built on first use and read-only afterwards.
#pragma once

#include <cstdint>

#include "Grammar.h"
#include "TokenTable.h"

class IntervalRPNSemantics;

struct IntervalLanguage {
  enum PartOfSpeech : uint32_t {
    numeral = 0,  // a decimal number, with or without a fraction
    dayWord,      // "day" or "days"
    colon,
    comma,
    days,  // productions
    hoursMinutesSeconds,
    endOfText  // the End symbol
  };

  static const Grammar<IntervalLanguage, IntervalRPNSemantics>& TheGrammar();
};

// "day" and "days"; unknown words give endOfText.
const TokenTable<IntervalLanguage::PartOfSpeech>& IntervalReservedWords();
