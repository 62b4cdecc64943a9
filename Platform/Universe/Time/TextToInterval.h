// TextToInterval: interval text to a TimeInterval. Reads "1 day", "2.5 days", "1:30:00",
// "1 day, 02:00:00" and every text that TimeInterval's writer produces for a
// non-negative interval. No field is limited to a range ("0:90:00" is an hour and a
// half); intervals beyond the 64-bit microsecond range are clamped to the largest.
#pragma once

#include "ConstData.h"
#include "Parser.h"
#include "Platform/Universe/Time/TimeInterval.h"

// ParsingFailure on any syntax error; StackFull for a text leaving more than four
// numbers pending.
TimeInterval TextToInterval(ConstData text);
