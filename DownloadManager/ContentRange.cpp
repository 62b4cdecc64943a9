/*
 * Reads the header value in one left-to-right pass with a shared position, storing each number as
 * it is read, so a false return can leave range partly filled.
 */
#include "DownloadManager/ContentRange.h"

namespace {

bool IsBlankOrTab(unsigned char c) { return c == ' ' || c == '\t'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits (possibly empty) at `at`; false when its value passes 2^64-1.
bool ReadDigits(ConstData text, size_t& at, uint64_t& value) {
  value = 0;
  for (; at < text.Length() && IsDigit(text[at]); ++at) {
    const uint64_t digit = text[at] - '0';
    // Tested before multiplying, so the next step cannot wrap: after 1844674407370955161 a 5 is
    // accepted and a 6 refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

}  // namespace

bool ReadContentRange(ConstData value, ContentRange& range) {
  static constexpr char unit[] = "bytes";
  if (!value.StartsWith(ConstData(unit))) return false;
  size_t at = sizeof unit - 1;
  while (at < value.Length() && IsBlankOrTab(value[at])) ++at;
  if (!ReadDigits(value, at, range.first)) return false;
  if (at == value.Length() || value[at] != '-') return false;
  ++at;
  if (!ReadDigits(value, at, range.last)) return false;
  if (at == value.Length() || value[at] != '/') return false;
  ++at;
  if (!ReadDigits(value, at, range.total)) return false;
  while (at < value.Length() && IsBlankOrTab(value[at])) ++at;
  return at == value.Length();
}
