#include "Platform/Universe/HTTP/HeaderHandler.h"

#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads digits; false when there are none or they do not fit 63 bits.
bool ReadLength(const char* at, int64_t& value) {
  value = 0;
  bool digits = false;
  for (; *at >= '0' && *at <= '9'; ++at) {
    digits = true;
    if (value > (INT64_MAX - (*at - '0')) / 10) return false;
    value = value * 10 + (*at - '0');
  }
  return digits;
}

// The first line of the text that begins with the name.
const char* FindAtLineStart(const char* text, const char* name) {
  size_t length = std::strlen(name);
  for (const char* line = text; *line != 0;) {
    if (std::strncmp(line, name, length) == 0) return line;
    const char* end = std::strpbrk(line, "\r\n");
    if (end == nullptr) break;
    line = end + 1;
  }
  return nullptr;
}

}  // namespace

void HeaderHandler::ProcessResponseHeader(const char* header) {
  if (header == nullptr) return;
  static constexpr char cLength[] = "content-length:";
  // Only a field counts: the same words inside another field's value are no length.
  if (const char* line = FindAtLineStart(header, cLength)) {
    const char* at = line + sizeof cLength - 1;
    while (IsBlank(*at)) ++at;
    int64_t value = 0;
    bool digits = ReadLength(at, value);
    if (!digits && *at >= '0' && *at <= '9') {
      // Too large to hold: neither a length nor an empty answer.
    } else if (value < 1) {
      emptyAnswer = true;
      contentLength = 0;
    } else {
      contentLength = value;
      if (lengthCallback != nullptr) lengthCallback(static_cast<unsigned long>(value));
    }
  }
  if (const char* at = std::strstr(header, "http/")) {
    while (*at != 0 && !IsBlank(*at)) ++at;
    while (IsBlank(*at)) ++at;
    int value = 0;
    for (; *at >= '0' && *at <= '9' && value <= 99999999; ++at) value = value * 10 + (*at - '0');
    httpStatus = value;
  }
}

void HeaderHandler::ProcessRequestHeader(Stringy& request) {
  request += "User-Agent: (";
  request += agentName;
  request += " ";
  request += cHeaderHandlerVersion;
  request += ")\r\n";
}
