/*
 * Turns the raw bytes of an HTTP answer's header into a status, a length and two challenge
 * strings. Feed decides from the current and the previous byte whether a line or the header has
 * ended, collects the text and calls EndLine for each finished line, which picks out the few
 * fields wanted. Completion and failure are both final: after either, Feed consumes nothing more.
 * Bytes left over after completion belong to the body, less the LF that SkipBlankLineLF drops.
 */
#include "Platform/Universe/HTTP/ResponseHeaderParser.h"

#include <climits>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsBreak(char c) { return c == '\r' || c == '\n'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The line begins with the lower-case name, compared ignoring case.
bool LineStartsWith(const std::string& text, size_t start, const char* name) {
  size_t length = std::strlen(name);
  if (text.size() - start < length) return false;
  for (size_t i = 0; i < length; ++i)
    if (Lower(text[start + i]) != name[i]) return false;
  return true;
}

void CopyChallenge(const std::string& text, size_t from, char* out) {
  while (from < text.size() && IsBlank(text[from])) ++from;
  // The current line is the last one in text and its closing CR or LF is already there, so that
  // byte is copied too unless the value is cut to fit.
  size_t length = text.size() - from;
  if (length > cAuthorizationTextSize - 1) length = cAuthorizationTextSize - 1;
  std::memcpy(out, text.data() + from, length);
  out[length] = 0;
}

}  // namespace

void SkipBlankLineLF(bool& pending, const char*& bytes, size_t& count) {
  // An empty chunk leaves pending set, so the LF can still be dropped when it opens the next
  // chunk.
  if (count == 0 || !pending) return;
  pending = false;
  if (*bytes == '\n') {
    ++bytes;
    --count;
  }
}

size_t ResponseHeaderParser::Feed(const char* bytes, size_t count) {
  size_t used = 0;
  while (used < count && !complete && !failed) {
    char c = bytes[used++];
    char previous = lastByte;
    lastByte = c;
    if (!IsBreak(c)) {
      // Checked before the append, so text may reach exactly the limit; the byte that goes beyond
      // it still counts as used.
      if (text.size() >= cResponseHeaderLimit) {
        failed = true;
        break;
      }
      text += c;
    } else if (c == '\n' && previous == '\r') {
      // The LF of a CR LF pair: the CR already ended the line.
    } else if (IsBreak(previous)) {
      // EndLine has copied the challenges by now, so they keep the case they came in.
      rawText = text;
      for (char& b : text) b = Lower(b);
      complete = true;
      endedWithCR = c == '\r';
    } else {
      if (text.size() >= cResponseHeaderLimit) {
        failed = true;
        break;
      }
      text += c;
      EndLine();
    }
  }
  return used;
}

void ResponseHeaderParser::EndLine() {
  size_t start = lineStart;
  lineStart = text.size();
  // For "HTTP/1.1 200 OK" the scan passes the version and the blanks, then reads 200.
  if (lineCount++ == 0 && LineStartsWith(text, start, "http/")) {
    size_t at = start;
    while (at < text.size() && !IsBlank(text[at]) && !IsBreak(text[at])) ++at;
    while (at < text.size() && IsBlank(text[at])) ++at;
    int64_t value = 0;
    if (!ReadNumber(at, value) || value > INT_MAX || value < INT_MIN)
      failed = true;
    else
      status = static_cast<int>(value);
    return;
  }
  static constexpr char cLength[] = "content-length:";
  static constexpr char cServer[] = "www-authenticate:";
  static constexpr char cProxy[] = "proxy-authenticate:";
  if (LineStartsWith(text, start, cLength)) {
    size_t at = start + sizeof cLength - 1;
    while (at < text.size() && IsBlank(text[at])) ++at;
    // A repeated field overwrites the earlier length; when ReadNumber refuses, contentLength keeps
    // what it had.
    if (!ReadNumber(at, contentLength)) failed = true;
    lengthSeen = true;
  } else if (LineStartsWith(text, start, cServer)) {
    CopyChallenge(text, start + sizeof cServer - 1, serverChallenge);
  } else if (LineStartsWith(text, start, cProxy)) {
    CopyChallenge(text, start + sizeof cProxy - 1, proxyChallenge);
  }
}

bool ResponseHeaderParser::ReadNumber(size_t from, int64_t& value) const {
  bool negative = false;
  if (numbers == Numbers::signedDecimal && from < text.size() && text[from] == '-') {
    negative = true;
    ++from;
  }
  // Reading stops at the first non-digit, so "12ab" gives 12, and no digits at all give 0 with
  // success.
  uint64_t magnitude = 0;
  for (; from < text.size() && text[from] >= '0' && text[from] <= '9'; ++from) {
    magnitude = magnitude * 10 + static_cast<uint64_t>(text[from] - '0');
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
  }
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}
