// Fuzzes the content-range reader of the resumable transfer with values from outside.
// It checks that:
// - ReadContentRange accepts exactly what a reference reading of the grammar accepts
//   ("bytes", blanks or tabs, digits, "-", digits, "/", digits, trailing blanks or tabs;
//   empty digit runs read 0; a run above 2^64-1 refused) and gives the same numbers;
// - an accepted range written back in its plain form reads back the same.
//
// Input: the header value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DownloadManager/ContentRange.h"

namespace {

#define Check(condition)                                         \
  do {                                                           \
    if (!(condition)) {                                          \
      std::fprintf(stderr, "check failed: line %d\n", __LINE__); \
      std::abort();                                              \
    }                                                            \
  } while (false)

bool Number(const std::string& text, size_t& at, uint64_t& value) {
  std::string digits;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') digits += text[at++];
  // Leading zeros do not count towards the bound.
  const size_t first = digits.find_first_not_of('0');
  const std::string significant = first == std::string::npos ? "" : digits.substr(first);
  if (significant.size() > 20 || (significant.size() == 20 && significant > "18446744073709551615")) return false;
  value = significant.empty() ? 0 : std::strtoull(significant.c_str(), nullptr, 10);
  return true;
}

bool Reference(const std::string& text, ContentRange& range) {
  if (text.compare(0, 5, "bytes") != 0) return false;
  size_t at = 5;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (!Number(text, at, range.first) || at >= text.size() || text[at++] != '-') return false;
  if (!Number(text, at, range.last) || at >= text.size() || text[at++] != '/') return false;
  if (!Number(text, at, range.total)) return false;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at == text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ContentRange got, expected;
  const bool read = ReadContentRange(ConstData(data, size), got);
  Check(read == Reference(text, expected));
  if (!read) return 0;
  Check(got.first == expected.first && got.last == expected.last && got.total == expected.total);
  const std::string plain =
      "bytes " + std::to_string(got.first) + "-" + std::to_string(got.last) + "/" + std::to_string(got.total);
  ContentRange again;
  Check(ReadContentRange(ConstData(plain.c_str()), again));
  Check(again.first == got.first && again.last == got.last && again.total == got.total);
  return 0;
}
