// Percent codings of byte ranges into owned strings.
#pragma once

#include "Platform/Universe/Basics/Stringy.h"

// Every byte that is not an ASCII letter, digit or "_" becomes "%" and two lower-case
// hexadecimal digits.
Stringy PercentEncode(const ConstData& data);
// Each "%" and two hexadecimal digits becomes that byte; a malformed or unfinished escape
// is kept as it stands.
Stringy PercentDecode(const ConstData& data);
