#include "Platform/Universe/Foundation/VerRange.h"

#include "Platform/Universe/Foundation/VersionResource.h"
#include "Platform/Universe/Basics/Stringy.h"

#include <cstring>

namespace {

// Reads a decimal number the way atoi does (leading blanks, a sign, digits up to the
// first non-digit), saturating instead of overflowing.
int64_t ReadBound(const char* text)
{
  while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
    ++text;
  bool negative = false;
  if (*text == '+' || *text == '-')
    negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    if (value <= int64_t(UINT32_MAX))
      value = value * 10 + (*text - '0');
  return negative ? -value : value;
}

} // namespace

bool VerRange::TextToVerRange(const char* text, VerRange& range)
{
  if (text == nullptr)
    return false;
  const char* dash = std::strchr(text, '-');
  if (dash == nullptr)
    return false;
  int64_t low = ReadBound(text);
  int64_t high = ReadBound(dash + 1);
  if (low < 1 || high < 1 || low > high || high > int64_t(UINT32_MAX))
    return false;
  range = VerRange(static_cast<uint32_t>(low), static_cast<uint32_t>(high));
  return true;
}

bool VerRange::GetVersionRanges(const char* path, const char* firstKey, VerRange& firstRange,
                                const char* secondKey, VerRange& secondRange, Stringy& moduleName)
{
  static const char cModuleName[] = "ModuleName";
  if (firstKey == nullptr || secondKey == nullptr)
    return false;
  char value[cPropertySize];
  try {
    GetResourceProperty(path, firstKey, static_cast<unsigned>(std::strlen(firstKey)), value, sizeof value);
    if (!TextToVerRange(value, firstRange))
      return false;
    GetResourceProperty(path, secondKey, static_cast<unsigned>(std::strlen(secondKey)), value, sizeof value);
    if (!TextToVerRange(value, secondRange))
      return false;
    GetResourceProperty(path, cModuleName, sizeof cModuleName - 1, value, sizeof value);
  } catch (const ResourceError&) {
    return false;
  }
  moduleName = value;
  return true;
}
