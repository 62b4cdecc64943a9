// Fuzzes the reading of the upload program's result header with values from outside. It
// checks that:
// - a value that parses begins with "Success=" in some case, and one that does not
//   begins otherwise or lacks a comma after its first or second number;
// - the numbers read back as the decimal digits the value holds (saturating);
// - reading never runs past the value's end.
//
// Input: the value, cut at its first NUL as the header capture would.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Universe/UploadManager/UploadManager.h"

namespace {

#define Check(condition)                                         \
  do {                                                           \
    if (!(condition)) {                                          \
      std::fprintf(stderr, "check failed: line %d\n", __LINE__); \
      std::abort();                                              \
    }                                                            \
  } while (false)

// The digits at `at`, saturating as the reader does; `at` ends after them.
uint64_t Digits(const std::string& text, size_t& at, uint64_t most) {
  uint64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
    value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
  }
  return value < most ? value : most;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  UploadManager::Reply reply;
  const int64_t result = UploadManager::ParseReplyValue(value.c_str(), reply);
  const bool prefixed = value.size() >= 8 && strncasecmp(value.c_str(), "Success=", 8) == 0;
  if (!prefixed) {
    Check(result == UploadManager::cResultNoSuccess);
    return 0;
  }
  size_t at = 8;
  Check(reply.nextOffset == Digits(value, at, UINT64_MAX));
  if (at >= value.size() || value[at] != ',') {
    Check(result == UploadManager::cResultNoRate);
    return 0;
  }
  ++at;
  Check(reply.rate == Digits(value, at, UINT64_MAX));
  if (at >= value.size() || value[at] != ',') {
    Check(result == UploadManager::cResultNoLargestChunk);
    return 0;
  }
  ++at;
  Check(result == 0);
  Check(reply.largestChunk == Digits(value, at, UINT32_MAX));
  return 0;
}
