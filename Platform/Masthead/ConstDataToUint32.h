// ConstDataToUint32: the decimal reader the sites and mastheads share. Blanks anywhere
// are skipped; any other byte that is not a digit, a value above 4294967295 and a text
// without digits all give 0, so a caller cannot tell 0 from a refused text.
#pragma once

#include <cstdint>

#include "ConstData.h"

uint32_t ConstDataToUint32(ConstData text);
