// Fuzzes the version texts that come from outside: dotted versions (WinVersion, from the
// server and from libraries) and version ranges (TextToVerRange, from a library's
// version properties). It checks that:
// - WinVersionFromString gives what a reference reading gives (up to four parts split
//   at "." or ",", each decimal below 65536, an empty one 0), or all zero with count 0,
//   and that a parsed version reads back from its own text;
// - ==, <= and < of two versions decide by the first differing part of those both
//   have, as a reference comparison does;
// - TextToVerRange gives the bounds strtoll reads before and after the first "-" when
//   1 <= low <= high < 2^32, leaves the range untouched otherwise, and a parsed range
//   reads back from its own text; Overlaps of two ranges is symmetric and true exactly
//   when they share a number.
//
// Input: two texts split at the first line feed (the second empty without one); each is
// read as a version and, up to its first NUL, as a range.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Universe/Foundation/VerRange.h"
#include "Platform/Universe/Foundation/WinVersion.h"

namespace {

void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  __builtin_trap();
}

bool ReferenceVersion(const std::string& text, std::vector<uint16_t>& parts) {
  parts.clear();
  uint32_t number = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.' || text[i] == ',') {
      parts.push_back(static_cast<uint16_t>(number));
      number = 0;
      if (parts.size() > WinVersion::cMaxParts) return false;
    } else if (text[i] >= '0' && text[i] <= '9') {
      number = number * 10 + static_cast<uint32_t>(text[i] - '0');
      if (number >= 65536) return false;
    } else {
      return false;
    }
  }
  return true;
}

WinVersion Parse(const std::string& text) {
  return WinVersionFromString(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
}

WinVersion CheckVersion(const std::string& text) {
  const WinVersion version = Parse(text);
  std::vector<uint16_t> parts;
  if (!ReferenceVersion(text, parts)) {
    Check(version.count == 0);
    for (uint16_t part : version.parts) Check(part == 0);
    return version;
  }
  Check(version.count == parts.size());
  for (unsigned i = 0; i < WinVersion::cMaxParts; ++i) Check(version.parts[i] == (i < parts.size() ? parts[i] : 0));
  std::string own;
  for (size_t i = 0; i < parts.size(); ++i) own += (i ? "." : "") + std::to_string(parts[i]);
  const WinVersion back = Parse(own);
  Check(back.count == version.count);
  for (unsigned i = 0; i < WinVersion::cMaxParts; ++i) Check(back.parts[i] == version.parts[i]);
  return version;
}

// -1, 0 or 1 by the first differing part of those both versions have.
int ReferenceOrder(const WinVersion& a, const WinVersion& b) {
  for (uint32_t i = 0; i < a.count && i < b.count; ++i) {
    if (a.parts[i] != b.parts[i]) return a.parts[i] < b.parts[i] ? -1 : 1;
  }
  return 0;
}

void CheckOrder(const WinVersion& a, const WinVersion& b) {
  const int order = ReferenceOrder(a, b);
  Check((a == b) == (order == 0) && (a <= b) == (order <= 0) && (a < b) == (order < 0));
  Check((b == a) == (a == b) && (b < a) == (order > 0));
}

bool ReferenceBound(const char* text, int64_t& bound) {
  errno = 0;
  long long value = std::strtoll(text, nullptr, 10);
  bound = value;
  return errno != ERANGE;
}

// Parses the range, checking it; true with the range when it parses.
bool CheckRange(const std::string& text, VerRange& range) {
  const VerRange untouched(7, 9);
  range = untouched;
  const bool parsed = VerRange::TextToVerRange(text.c_str(), range);
  const char* dash = std::strchr(text.c_str(), '-');
  int64_t low = 0;
  int64_t high = 0;
  bool expected = dash != nullptr;
  if (expected) {
    // Overflow reads as a bound far out of range, which the checks below refuse.
    bool lowRead = ReferenceBound(text.c_str(), low);
    bool highRead = ReferenceBound(dash + 1, high);
    expected = lowRead && highRead && low >= 1 && low <= high && high <= int64_t{UINT32_MAX};
  }
  Check(parsed == expected);
  if (!parsed) {
    Check(range.Low() == untouched.Low() && range.High() == untouched.High());
    return false;
  }
  Check(range.Low() == low && range.High() == high);
  VerRange back;
  Check(VerRange::TextToVerRange((std::to_string(low) + "-" + std::to_string(high)).c_str(), back));
  Check(back.Low() == range.Low() && back.High() == range.High());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string first = input.substr(0, newline);
  const std::string second = newline == std::string::npos ? "" : input.substr(newline + 1);

  const WinVersion a = CheckVersion(first);
  const WinVersion b = CheckVersion(second);
  CheckOrder(a, b);
  CheckOrder(a, a);

  VerRange x;
  VerRange y;
  if (CheckRange(first, x) && CheckRange(second, y)) {
    const bool share = std::max(x.Low(), y.Low()) <= std::min(x.High(), y.High());
    Check(x.Overlaps(y) == share && y.Overlaps(x) == share);
  }
  return 0;
}
