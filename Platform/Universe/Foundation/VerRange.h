// VerRange: a range of interface versions {low, high} with 1 <= low <= high; its text
// form is the two bounds in decimal joined by "-" ("6-6", "17-17"). Two ranges are
// compatible when they overlap.
#pragma once

#include <cstdint>

class Stringy;

class VerRange {
public:
  static constexpr unsigned cPropertySize = 2048;  // bytes read for one range value

  VerRange() = default;
  VerRange(uint32_t low, uint32_t high) : low(low), high(high) {}

  // Parses "low-high" (each bound read as atoi reads it); false leaves range untouched.
  static bool TextToVerRange(const char* text, VerRange& range);
  // Reads two ranges and "ModuleName" from a library's version properties; false when
  // any of them cannot be read or a range does not parse.
  static bool GetVersionRanges(const char* path, const char* firstKey, VerRange& firstRange, const char* secondKey,
                               VerRange& secondRange, Stringy& moduleName);

  bool Overlaps(const VerRange& other) const { return high >= other.low && low <= other.high; }

  uint32_t Low() const { return low; }
  uint32_t High() const { return high; }

private:
  uint32_t low = 0;
  uint32_t high = 0;
};
