/*
 * Parses version ranges and reads two of them, plus a module name, from a library's properties.
 * GetVersionRanges fetches each text into one reused buffer, hands the range texts to
 * TextToVerRange and turns a ResourceError into false.
 */
#include "Platform/Universe/Foundation/VerRange.h"

#include "Platform/Universe/Foundation/VersionResource.h"
#include "Platform/Universe/Basics/AsciiNumeral.h"
#include "Platform/Universe/Basics/Stringy.h"

#include <cstring>

namespace {

// Reads a bound the way atoi reads its text (leading blanks, a sign, digits up to the
// first non-digit), but over the whole 32-bit range; false for anything below 1 or
// beyond 32 bits.
bool ReadBound(const char* text, uint32_t& bound) {
  DecimalReading reading = ReadDecimalNumeral(text, DecimalPolicy::saturating);
  if (reading.negative || reading.saturated || reading.magnitude == 0) return false;
  bound = reading.magnitude;
  return true;
}

}  // namespace

bool VerRange::TextToVerRange(const char* text, VerRange& range) {
  if (text == nullptr) return false;
  const char* dash = std::strchr(text, '-');
  if (dash == nullptr) return false;
  uint32_t low, high;
  // The low bound is read from the whole text and stops at the dash, so "6-17" gives 6 and 17.
  // "17-6" is refused for its order, and "-3-5" because its low bound reads as negative.
  if (!ReadBound(text, low) || !ReadBound(dash + 1, high) || low > high) return false;
  range = VerRange(low, high);
  return true;
}

bool VerRange::GetVersionRanges(const char* path, const char* firstKey, VerRange& firstRange, const char* secondKey,
                                VerRange& secondRange, Stringy& moduleName) {
  static const char cModuleName[] = "ModuleName";
  if (firstKey == nullptr || secondKey == nullptr) return false;
  char value[cPropertySize];
  try {
    GetResourceProperty(path, firstKey, static_cast<unsigned>(std::strlen(firstKey)), value, sizeof value);
    if (!TextToVerRange(value, firstRange)) return false;
    GetResourceProperty(path, secondKey, static_cast<unsigned>(std::strlen(secondKey)), value, sizeof value);
    if (!TextToVerRange(value, secondRange)) return false;
    GetResourceProperty(path, cModuleName, sizeof cModuleName - 1, value, sizeof value);
  } catch (const ResourceError&) {
    return false;
  }
  // Set only after all three reads succeed, whereas firstRange may already have changed when a
  // later step returns false.
  moduleName = value;
  return true;
}
