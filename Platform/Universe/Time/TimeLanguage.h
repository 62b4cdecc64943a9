// TimeLanguage: the symbols, the reserved words and the grammar of RFC 822 date-time
// texts ("Thu, 01 Jan 1970 00:00:00 +0000"). The word table and the grammar are static,
// built on first use and read-only afterwards.
#pragma once

#include <cstdint>

#include "Grammar.h"
#include "TokenTable.h"

class TimeRPNSemantics;

struct TimeLanguage {
  enum PartOfSpeech : uint32_t {
    dayName = 0,  // a weekday word
    monthName,    // a month word
    oneDigit,     // numerals by their digit count
    twoDigits,
    threeDigits,
    fourDigits,
    zoneName,      // a named zone word
    militaryZone,  // a single-letter zone word
    comma,
    colon,
    plus,
    minus,
    hoursMinutes,  // productions
    timeOfDay,
    monthYear,
    date,
    fullDate,
    endOfText = 18  // the End symbol
  };

  static const Grammar<TimeLanguage, TimeRPNSemantics>& TheGrammar();
};

// The value of a reserved word: its symbol, and a weekday, a month or a zone offset in
// seconds east of UTC.
struct TimeParsingAction {
  TimeLanguage::PartOfSpeech kind;
  int32_t value;
};

// The weekday, month and zone words in lower case; unknown words give {endOfText, 0}.
const TokenTable<TimeParsingAction>& TimeReservedWords();
