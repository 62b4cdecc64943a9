// The reader of a "content-range:" header's value from outside, in 64 bits so files of
// 4 GiB and more are measured right. A plain function over borrowed text.
#pragma once

#include <cstdint>

#include "ConstData.h"

// The value of a "content-range:" header: "bytes", blanks or tabs, first, "-", last, "/",
// total, each number a run of decimal digits read as 0 when empty. False for anything
// else, a number above 2^64-1 included.
struct ContentRange {
  uint64_t first = 0, last = 0, total = 0;
};
bool ReadContentRange(ConstData value, ContentRange& range);
