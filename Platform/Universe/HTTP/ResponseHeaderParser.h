// ResponseHeaderParser: the incremental parser of an HTTP answer's header. Bytes arrive
// in chunks of any size; every piece of state carries over, so a header split anywhere,
// even between the CR and LF of its blank line, parses as if it came whole. It keeps the
// header text (each line with the one CR or LF that ended it, lower-cased once the blank
// line has come), the status, the Content-Length and the two challenge values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Universe/HTTP/AuthenticationHandler.h"

constexpr size_t cResponseHeaderLimit = 65536;  // bytes of header text; a longer header fails

// Drops the first body byte when it is the LF of a blank line whose CR ended the header
// (pending: EndedWithCR); the pair may be split across chunks. Clears pending once a
// body byte has come.
void SkipBlankLineLF(bool& pending, const char*& bytes, size_t& count);

class ResponseHeaderParser {
public:
  // Lengths and statuses are read as signed numbers (a leading '-') or as digits only.
  enum class Numbers { digitsOnly, signedDecimal };

  explicit ResponseHeaderParser(Numbers numbers = Numbers::digitsOnly) : numbers(numbers) {}

  // Parses up to `count` bytes and returns how many it consumed: all of them while the
  // header is open, or up to and including the byte that ended it.
  size_t Feed(const char* bytes, size_t count);

  bool Complete() const { return complete; }
  // The header outgrew cResponseHeaderLimit, or a number in it does not fit 63 bits.
  bool Failed() const { return failed; }
  // The byte that completed the header was CR, so an LF right after it still belongs
  // to the blank line.
  bool EndedWithCR() const { return endedWithCR; }

  int Status() const { return status; }
  bool LengthSeen() const { return lengthSeen; }
  int64_t ContentLength() const { return contentLength; }
  const std::string& Text() const { return text; }
  // The same text as it came, before lower-casing: a byte at an offset of Text() came
  // at the same offset here.
  const std::string& RawText() const { return rawText; }
  // Forgets the header text, keeping everything read from it.
  void DropText() {
    std::string().swap(text);
    std::string().swap(rawText);
  }
  const char* ServerChallenge() const { return serverChallenge; }
  const char* ProxyChallenge() const { return proxyChallenge; }

private:
  void EndLine();
  bool ReadNumber(size_t from, int64_t& value) const;

  Numbers numbers;
  std::string text;
  std::string rawText;
  size_t lineStart = 0;
  unsigned lineCount = 0;
  char lastByte = 0;
  bool complete = false;
  bool failed = false;
  bool endedWithCR = false;
  int status = 0;
  bool lengthSeen = false;
  int64_t contentLength = 0;
  char serverChallenge[cAuthorizationTextSize] = {};
  char proxyChallenge[cAuthorizationTextSize] = {};
};
